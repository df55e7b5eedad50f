// Song files against what a Linux folder may hold: FIFOs (never opened, so
// never blocked on), a file's mode, symlinks and hard links (kept by a
// save), a save killed part-way (nothing left behind), and folders (taken
// as typed, only the last part of a path being a DOS name).
#include "files/load.hpp"
#include "files/rescue.hpp"
#include "files/save.hpp"
#include "support/files_fixture.hpp"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using files_testing::Editor;
using files_testing::folder_names;
using files_testing::Settings;
using files_testing::song_file;
using testing_support::read_file;
using testing_support::write_file;

using FileSafety = Editor;

bool is_fifo(const char *path) {
    struct stat st;
    return ::lstat(path, &st) == 0 && S_ISFIFO(st.st_mode);
}

// A FIFO of a song's name is refused at once everywhere a song is opened,
// and the program goes on; a FIFO is never replaced either.
TEST_F(FileSafety, AFifoIsRefusedAtOnceAndTheProgramGoesOn) {
    ASSERT_EQ(mkfifo("FIFO.ZMB", 0644), 0);
    ASSERT_EQ(mkfifo("RESCUE1.ZMB", 0644), 0);

    // LOAD: it opens as a file that does not open, with the song kept.
    put_notes(5, 0, 3);
    auto notes = notes_in_grid();
    int16_t result = 0;
    EXPECT_EQ(m.run([&] { result = files::file_set_up("FIFO"); }), 0);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(notes_in_grid(), notes);

    // SAVE over its name: asked, then refused.
    std::string shown;
    m.call(m.now_ms() + 600, [&] { shown = m.text(16, 21, 38); });
    EXPECT_EQ(run_with_keys(files::save_file, "fifo\ry"), 0);
    EXPECT_EQ(shown, "Unable to open file FIFO.ZMB returning");
    EXPECT_TRUE(is_fifo("FIFO.ZMB"));

    // Rescue: the FIFO's name is taken; the next is written.
    m.run(files::rescue_song);
    EXPECT_STREQ(files::rescue_message(), "Your unsaved song was kept in RESCUE2.ZMB");
    EXPECT_TRUE(is_fifo("RESCUE1.ZMB"));
    EXPECT_EQ(folder_names(), (std::set<std::string>{"FIFO.ZMB", "RESCUE1.ZMB", "RESCUE2.ZMB"}));
}

TEST(FileSafetyStartUp, AFifoNamedOnTheCommandLineIsAFileThatDoesNotOpen) {
    testing_support::ScratchDir dir;
    ASSERT_EQ(mkfifo("FIFO.ZMB", 0644), 0);
    host::Headless m;
    std::string shown;
    m.call(500, [&] { shown = m.text(1, 1, 33); });
    m.key(1000, ' ');
    m.keys(1100, "xy");
    EXPECT_EQ(m.run_main({"zimbral", "FIFO.ZMB"}), 0);
    EXPECT_EQ(shown, "An error occured loading FIFO.ZMB");
    EXPECT_STREQ(song::file_name, "NEW");
}

// SAVE over a file keeps what the user set on it: its mode, a symlink to
// it (the target, in another folder, gets the song), and its hard links.
TEST_F(FileSafety, ASaveKeepsModeSymlinkAndHardLinks) {
    std::filesystem::create_directory("real");
    std::vector<uint8_t> old = song_file(Settings{}, {{87, 312}});
    write_file("PRIVATE.ZMB", old);
    chmod("PRIVATE.ZMB", 0600);
    write_file("real/TARGET.ZMB", old);
    ASSERT_EQ(symlink("real/TARGET.ZMB", "LINKED.ZMB"), 0);
    write_file("ONE.ZMB", old);
    ASSERT_EQ(link("ONE.ZMB", "real/TWO.ZMB"), 0);
    struct stat one_before;
    ASSERT_EQ(stat("ONE.ZMB", &one_before), 0);

    put_notes(5, 0, 3);
    for (const char *typed : {"private", "linked", "one"}) {
        std::string asked;
        double at = m.now_ms() + 100 + 10 * static_cast<double>(std::strlen(typed)) + 5;
        m.call(at, [&] { asked = m.text(16, 21, 41); });
        EXPECT_EQ(run_with_keys(files::save_file, std::string(typed) + "\ry"), 0) << typed;
        EXPECT_EQ(asked, "File already exists, overwrite? (Y or N) ") << typed;
    }
    std::vector<uint8_t> saved = read_file("PRIVATE.ZMB");
    ASSERT_NE(saved, old);

    struct stat st;
    ASSERT_EQ(stat("PRIVATE.ZMB", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    ASSERT_EQ(lstat("LINKED.ZMB", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the symlink stays a symlink";
    EXPECT_EQ(read_file("real/TARGET.ZMB"), saved);

    ASSERT_EQ(stat("ONE.ZMB", &st), 0);
    EXPECT_EQ(st.st_ino, one_before.st_ino);
    EXPECT_EQ(st.st_nlink, 2u);
    EXPECT_EQ(read_file("real/TWO.ZMB"), saved) << "the other link sees the new song";

    EXPECT_EQ(folder_names(),
              (std::set<std::string>{"LINKED.ZMB", "ONE.ZMB", "PRIVATE.ZMB", "real"}));
    EXPECT_EQ(folder_names("real"), (std::set<std::string>{"TARGET.ZMB", "TWO.ZMB"}));
}

// A save killed at any moment leaves the old file or the new one, and no
// temporary file: the new one has no name until it is whole. Only a kill in
// the moment between its two renames leaves it under the program's own
// hidden name beside the file, whole, and the next save of the file takes
// that away.
TEST_F(FileSafety, ASaveKilledPartWayLeavesNothingBehind) {
    std::vector<uint8_t> old = song_file(Settings{}, {{87, 936}});
    write_file("SONG.ZMB", old);
    // A long stream, so that a save takes a while.
    const size_t whole = 69u + 4u * (playback::file_mem_bytes / 4 - 1);
    for (int32_t i = 0; i < playback::file_mem_bytes / 4 - 1; ++i) {
        playback::set_stream_word(playback::file_mem, 2 * i, static_cast<int16_t>(100 + i % 500));
        playback::set_stream_word(playback::file_mem, 2 * i + 1, 7);
    }
    playback::set_stream_word(playback::file_mem, playback::file_mem_bytes / 2 - 2,
                              playback::end_freq);
    const std::string hidden = ".SONG.ZMB.zimbral-new-";
    for (int round = 0; round < 20; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;) files::write_song_file("SONG.ZMB", true);
        }
        usleep(static_cast<useconds_t>(2000 + 1500 * round));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        std::set<std::string> names = folder_names();
        std::vector<uint8_t> now = read_file("SONG.ZMB");
        EXPECT_TRUE(now == old || now.size() == whole) << round << ": " << now.size();
        bool left = false;
        for (const std::string &name : names) {
            if (name == "SONG.ZMB") continue;
            EXPECT_EQ(name.rfind(hidden, 0), 0u) << round << ": " << name;
            EXPECT_EQ(read_file(name).size(), whole) << round;
            left = true;
        }
        if (left) {
            EXPECT_EQ(files::write_song_file("SONG.ZMB", true).status, files::WriteStatus::ok);
            names = folder_names();
        }
        EXPECT_EQ(names, (std::set<std::string>{"SONG.ZMB"})) << round;
    }
}

// Only the last part of a path is a DOS name: folders are taken as typed.
TEST(FileSafetyFolders, ASongInASubfolderLoadsAtStartUpAndSavesThroughSave) {
    testing_support::ScratchDir dir;
    std::filesystem::create_directory("sub");
    write_file("sub/song.zmb", song_file({2, 100, 1000, 10, 50}, {{0, 200}, {120, 600}}));
    host::Headless m;
    std::string name;
    m.call(300, [&] { name = m.text(67, 2, 12); });
    m.keys(500, "asub/x\r");
    m.keys(3000, "xy");
    EXPECT_EQ(m.run_main({"zimbral", "sub/song.zmb"}), 0);
    EXPECT_EQ(name, "sub/SONG.ZMB");
    EXPECT_EQ(song::grid_rows, 93);
    EXPECT_EQ(folder_names("sub"), (std::set<std::string>{"X.ZMB", "song.zmb"}));
    EXPECT_EQ(read_file("sub/X.ZMB"), read_file("sub/song.zmb"));
}

} // namespace
