// Every way the program writes a file (SAVE, WRITE, the rescue, --export,
// --import, --render) against full disks, kills at any instant, links and
// targets that are no regular file, and names of the user's that look like
// the program's own.
#include "exchange/timeline.hpp"
#include "files/load.hpp"
#include "files/rescue.hpp"
#include "files/save.hpp"
#include "files/write.hpp"
#include "host/sound/render.hpp"
#include "playback/compiler.hpp"
#include "shell/startup.hpp"
#include "support/audio_analysis.hpp"
#include "support/files_fixture.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

namespace {

using files_testing::Editor;
using files_testing::folder_names;
using files_testing::Settings;
using files_testing::song_file;
using testing_support::read_file;
using testing_support::write_file;
using Bytes = std::vector<uint8_t>;

const std::string binary = ZIMBRAL_BINARY;

// The exit status of a shell command (124 when `timeout` had to end it).
int run(const std::string &command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A song of `pairs` pairs that differ with `seed`: about 4 bytes a pair.
Bytes long_song(int pairs, int seed) {
    std::vector<files::Pair> p;
    for (int i = 0; i < pairs; ++i)
        p.push_back({static_cast<int16_t>(i % 2 ? 0 : 131 + (i * 7 + seed) % 200),
                     static_cast<int16_t>(312 * (1 + (i + seed) % 3))});
    return song_file(Settings{}, p);
}

// A small tmpfs of its own at "disk" in the current folder, filled to leave
// a given number of free pages.
class SmallDisk {
  public:
    SmallDisk() {
        ::mkdir("disk", 0755);
        path_ = std::filesystem::absolute("disk").string();
        mounted_ = ::mount("zimbral-test", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                           "size=1m,mode=0755") == 0;
        if (!mounted_) why_ = std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return mounted_; }
    const std::string &why() const { return why_; }
    const std::string &path() const { return path_; }

    long free_pages() const {
        struct statvfs v;
        ::statvfs(path_.c_str(), &v);
        return static_cast<long>(v.f_bavail * v.f_frsize / 4096);
    }
    // Fills the disk with a file of its own, ".filler", to leave `pages`.
    bool leave_free(long pages) {
        std::string filler = path_ + "/.filler";
        int fd = ::open(filler.c_str(), O_CREAT | O_RDWR, 0600);
        if (fd < 0) return false;
        long have = free_pages();
        long size = static_cast<long>(::lseek(fd, 0, SEEK_END));
        bool ok = have >= pages && ::fallocate(fd, 0, 0, size + (have - pages) * 4096) == 0;
        ::close(fd);
        return ok && free_pages() == pages;
    }
    // Everything on it goes.
    void empty() {
        for (const auto &e : std::filesystem::directory_iterator(path_))
            std::filesystem::remove_all(e.path());
    }

  private:
    std::string path_, why_;
    bool mounted_ = false;
};

// The names in a folder, less the disk's filler.
std::set<std::string> names_in(const std::string &folder) {
    std::set<std::string> names = folder_names(folder);
    names.erase(".filler");
    return names;
}

// ---- Full disks -------------------------------------------------------------

struct FullDisk : Editor {
    std::unique_ptr<SmallDisk> disk;
    void SetUp() override {
        Editor::SetUp();
        disk = std::make_unique<SmallDisk>();
        if (!disk->mounted()) GTEST_SKIP() << "no tmpfs may be mounted here: " << disk->why();
        // A song of about 10 KB in the grid: a note every other cell.
        for (int32_t k = 0; k < 2500; k += 2) put_notes(5 + (k / 2) % 20, k, 1);
    }
    void TearDown() override {
        std::filesystem::current_path(dir.path());
        disk.reset();
        Editor::TearDown();
    }
};

// SAVE, WRITE and --import over a hard-linked song on a disk with 0 to 8
// free pages: both links hold the old song or the new one, whole, and
// nothing else is left on the disk. With room, the new one.
TEST_F(FullDisk, AHardLinkedSongIsOldOrNewWholeOnEveryLink) {
    const Bytes old = long_song(2600, 1);
    ASSERT_GT(old.size(), 10000u);
    // What each way writes when there is room: the reference.
    Bytes saved, grub;
    m.run([&] {
        playback::format_song();
        auto pairs = files::stream_pairs(playback::file_mem, playback::file_mem_bytes);
        saved = files::song_file_bytes(files::current_settings(), pairs);
        std::string g = exchange::export_grub(pairs).bytes;
        grub.assign(g.begin(), g.end());
        std::string midi = exchange::export_midi(pairs, "SONG.ZMB").bytes;
        write_file("in.mid", Bytes(midi.begin(), midi.end()));
    });
    ASSERT_EQ(run("'" + binary + "' --import in.mid imported.zmb >/dev/null"), 0);
    const Bytes imported = read_file("imported.zmb");
    const std::string mid = dir.path() + "/in.mid";

    struct Way {
        const char *name;
        Bytes wants;
        std::function<void()> write;
    } ways[] = {
        {"SAVE", saved, [&] { run_with_keys(files::save_file, "song\ry"); }},
        {"WRITE", grub, [&] { run_with_keys(files::write_export, "3\rsong.zmb\ry"); }},
        {"--import", imported,
         [&] { run("'" + binary + "' --import '" + mid + "' SONG.ZMB >/dev/null 2>&1"); }},
    };
    for (const Way &way : ways) {
        std::string written_with; // the free pages with which the new one was written
        for (long pages : {0L, 1L, 2L, 3L, 4L, 6L, 8L, 64L}) {
            SCOPED_TRACE(std::string(way.name) + ", free pages " + std::to_string(pages));
            std::filesystem::current_path(dir.path());
            disk->empty();
            std::filesystem::current_path(disk->path());
            write_file("SONG.ZMB", old);
            std::filesystem::create_directory("other");
            ASSERT_EQ(::link("SONG.ZMB", "other/TWIN.ZMB"), 0);
            ASSERT_TRUE(disk->leave_free(pages)) << disk->free_pages();
            way.write();
            Bytes one = read_file("SONG.ZMB"), two = read_file("other/TWIN.ZMB");
            EXPECT_EQ(one, two) << "the links part";
            EXPECT_TRUE(one == old || one == way.wants) << one.size() << " bytes";
            if (pages == 64) {
                EXPECT_EQ(one, way.wants);
            }
            if (one == way.wants) written_with += " " + std::to_string(pages);
            struct stat st;
            ASSERT_EQ(::stat("SONG.ZMB", &st), 0);
            EXPECT_EQ(st.st_nlink, 2u);
            EXPECT_EQ(names_in("."), (std::set<std::string>{"SONG.ZMB", "other"}));
            EXPECT_EQ(names_in("other"), (std::set<std::string>{"TWIN.ZMB"}));
        }
        RecordProperty(std::string("written_with_free_pages_") + way.name, written_with);
    }
}

// A save the disk stops says so, and the song keeps its old name.
TEST_F(FullDisk, ASaveTheDiskStopsSaysSo) {
    std::filesystem::current_path(disk->path());
    write_file("SONG.ZMB", long_song(2600, 1));
    ASSERT_EQ(::link("SONG.ZMB", "TWIN.ZMB"), 0);
    ASSERT_TRUE(disk->leave_free(2));
    std::string shown;
    m.call(m.now_ms() + 100 + 10 * 6 + 500, [&] { shown = m.text(16, 21, 42); });
    EXPECT_EQ(run_with_keys(files::save_file, "song\ry"), 0);
    EXPECT_EQ(shown, "Disk full, SONG.ZMB is as it was returning");
    EXPECT_STREQ(song::file_name, "NEW");
}

// --render and --export on a full disk: refused, the old file as it was.
TEST_F(FullDisk, TheCommandLineOnAFullDiskLeavesTheOldFile) {
    write_file(dir.path() + "/SONG.ZMB", long_song(400, 2));
    std::filesystem::current_path(disk->path());
    const Bytes old = {'o', 'l', 'd'};
    for (const char *format : {"wav", "midi", "beep", "grub"}) {
        SCOPED_TRACE(format);
        write_file("OUT", old);
        ASSERT_TRUE(disk->leave_free(0));
        EXPECT_EQ(
            run("timeout 20 '" + binary + "' --export " + format + " ../SONG.ZMB OUT 2>../err"), 1);
        EXPECT_EQ(read_file("OUT"), old);
        std::string said = audio::file_text("../err");
        EXPECT_NE(said.find("the disk is full"), std::string::npos) << said;
        disk->empty();
    }
}

// ---- Kills at any instant -------------------------------------------------------

// The program's own copy of an old song beside `folder`'s files, if any.
std::vector<std::string> kept_copies(const std::string &folder) {
    std::vector<std::string> kept;
    for (const std::string &name : folder_names(folder))
        if (name.find(".zimbral-kept-") != std::string::npos) kept.push_back(folder + "/" + name);
    return kept;
}

// A writer killed at random instants, a few hundred times, over a single
// link, a symlink and a hard-linked pair: every link holds one song or the
// other whole, or, only while a rewrite in place was cut off, a whole copy
// of its old song lies beside it, which the next start puts back and
// reports.
TEST(FileKills, NoLinkIsLeftPartialWithoutAWholeCopyThatTheNextStartReports) {
    testing_support::ScratchDir dir;
    // Songs with 1 MB behind their end pairs (the loader reads no further
    // than the stream buffer holds): a rewrite in place long enough for a
    // kill to fall into it now and then.
    Bytes a = long_song(14000, 1), b = long_song(14500, 2);
    a.resize(a.size() + (1 << 20), 0x11);
    b.resize(b.size() + (1 << 20) + 4096, 0x22);
    std::filesystem::create_directory("real");
    write_file("ONE.ZMB", a);
    write_file("real/TARGET.ZMB", a);
    ASSERT_EQ(::symlink("real/TARGET.ZMB", "LINK.ZMB"), 0);
    write_file("HARD.ZMB", a);
    ASSERT_EQ(::link("HARD.ZMB", "real/TWIN.ZMB"), 0);
    const std::set<std::string> top = {"HARD.ZMB", "LINK.ZMB", "ONE.ZMB", "real"},
                                real = {"TARGET.ZMB", "TWIN.ZMB"};
    struct Kind {
        const char *written;             // the name the writer is given
        std::vector<const char *> links; // every name the song has
        const char *kept_in;             // where a copy of its old song would lie
    } kinds[] = {{"ONE.ZMB", {"ONE.ZMB"}, "."},
                 {"LINK.ZMB", {"LINK.ZMB"}, "real"},
                 {"HARD.ZMB", {"HARD.ZMB", "real/TWIN.ZMB"}, "."}};
    std::mt19937 random(20261225);
    int cut_off = 0, copies = 0;
    for (int round = 0; round < 300; ++round) {
        const Kind &kind = kinds[round % 3];
        SCOPED_TRACE("round " + std::to_string(round) + ", " + kind.written);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i) {
                const Bytes &song = i % 2 ? b : a;
                pc::safe::write_bytes(kind.written, true, song.data(), song.size());
            }
        }
        ::usleep(static_cast<useconds_t>(random() % 20000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        bool whole = true;
        for (const char *link : kind.links) {
            Bytes now = read_file(link);
            whole = whole && (now == a || now == b);
        }
        std::vector<std::string> kept = kept_copies(kind.kept_in);
        if (!whole) {
            ++cut_off;
            ASSERT_EQ(kept.size(), 1u) << "a partial song with no copy beside it";
            Bytes copy = read_file(kept[0]);
            EXPECT_TRUE(copy == a || copy == b) << "the copy is not whole";
        }
        copies += !kept.empty();
        if (!kept.empty() || !whole) {
            // The next start puts the old song back and says so.
            host::Headless m;
            std::vector<std::string> lines;
            for (int t = 100; t < 4000; t += 100)
                m.call(t, [&] { lines.push_back(m.text(16, 21, 63)); });
            m.keys(4500, "xy");
            EXPECT_EQ(m.run_main({"zimbral", kind.written}), 0);
            bool said = std::any_of(lines.begin(), lines.end(), [](const std::string &l) {
                return l.find("was cut off by a save; its old contents are back") !=
                       std::string::npos;
            });
            if (!whole) {
                EXPECT_TRUE(said);
            }
            for (const char *link : kind.links) {
                Bytes now = read_file(link);
                EXPECT_TRUE(now == a || now == b) << link << " after the start";
            }
        }
        // Whatever a kill left of the program's own, the next write of the
        // file takes away.
        const Bytes &song = round % 2 ? a : b;
        ASSERT_TRUE(pc::safe::write_bytes(kind.written, true, song.data(), song.size()).ok());
        EXPECT_EQ(folder_names(), top);
        EXPECT_EQ(folder_names("real"), real);
    }
    RecordProperty("rewrites_cut_off", cut_off);
    RecordProperty("copies_found_beside", copies);
}

// A rewrite in place cut off by a crash, as the program would leave it: the
// file partly new, a whole copy of its old song beside it under the
// program's own name, which says what the copy and the new song hold.
struct CutOff {
    testing_support::ScratchDir dir;
    Bytes old = long_song(300, 1), fresh = long_song(320, 2);
    std::string kept;
    static std::string tag(const Bytes &b) {
        char text[32];
        std::snprintf(text, sizeof text, "%zx-%08lx", b.size(),
                      crc32(0, b.data(), static_cast<unsigned>(b.size())));
        return text;
    }
    CutOff() {
        write_file("SONG.ZMB", Bytes(fresh.begin(), fresh.begin() + 1000));
        ::link("SONG.ZMB", "TWIN.ZMB");
        kept = ".SONG.ZMB.zimbral-kept-" + tag(old) + "-" + tag(fresh);
        write_file(kept, old);
    }
};

TEST(CutOffRewrite, TheNextStartPutsTheOldSongBackAndSaysSo) {
    CutOff cut;
    host::Headless m;
    std::vector<std::string> lines;
    for (int t = 100; t < 3000; t += 100) m.call(t, [&] { lines.push_back(m.text(16, 21, 63)); });
    m.keys(3500, "xy");
    EXPECT_EQ(m.run_main({"zimbral"}), 0);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string &l) {
        return l.rfind("SONG.ZMB was cut off by a save; its old contents are back", 0) == 0;
    }));
    EXPECT_EQ(read_file("SONG.ZMB"), cut.old);
    EXPECT_EQ(read_file("TWIN.ZMB"), cut.old);
    EXPECT_EQ(folder_names(), (std::set<std::string>{"SONG.ZMB", "TWIN.ZMB"}));
}

TEST(CutOffRewrite, TheNextWriteOfTheFilePutsTheOldSongBackFirst) {
    CutOff cut;
    write_file("NEW.ZMB", cut.fresh);
    // A disk error now would leave the old song, not the cut one: the
    // write goes over the old song put back.
    EXPECT_EQ(run("'" + binary + "' --export grub NEW.ZMB SONG.ZMB"), 0);
    EXPECT_EQ(read_file("SONG.ZMB"), read_file("TWIN.ZMB"));
    EXPECT_EQ(audio::file_text("SONG.ZMB").rfind("GRUB_INIT_TUNE", 0), 0u);
    EXPECT_EQ(folder_names(), (std::set<std::string>{"NEW.ZMB", "SONG.ZMB", "TWIN.ZMB"}));
}

// ---- Targets that are no regular file, and links ----------------------------------

struct CommandLine : ::testing::Test {
    testing_support::ScratchDir dir;
    Bytes song = long_song(40, 3), imported;
    void SetUp() override {
        write_file("SONG.ZMB", song);
        std::string midi =
            exchange::export_midi(files::stream_pairs(song.data() + files::header_bytes,
                                                      song.size() - files::header_bytes),
                                  "SONG.ZMB")
                .bytes;
        write_file("in.mid", Bytes(midi.begin(), midi.end()));
    }
    // Every way the command line writes `out`, with what it writes there.
    struct Way {
        std::string name, command;
    };
    std::vector<Way> ways(const std::string &out) {
        std::vector<Way> w;
        for (const char *format : {"wav", "midi", "beep", "grub"})
            w.push_back({std::string("--export ") + format,
                         std::string("--export ") + format + " SONG.ZMB '" + out + "'"});
        w.push_back({"--render", "--render SONG.ZMB '" + out + "'"});
        w.push_back({"--import", "--import in.mid '" + out + "'"});
        return w;
    }
    // Runs one way; a program that waits for good is ended by timeout (124).
    int write(const Way &way) {
        return run("timeout 20 '" + binary + "' " + way.command + " >/dev/null 2>err");
    }
    // What a way writes to a plain new file.
    Bytes wanted(const Way &way) {
        std::filesystem::remove("fresh.zmb");
        Way fresh = way;
        auto at = fresh.command.rfind('\'');
        fresh.command = fresh.command.substr(0, fresh.command.rfind('\'', at - 1)) + "fresh.zmb";
        EXPECT_EQ(write(fresh), 0) << fresh.command;
        Bytes b = read_file("fresh.zmb");
        std::filesystem::remove("fresh.zmb");
        return b;
    }
};

// A FIFO, a folder and a device node are refused at once, as they were; a
// symlink keeps pointing at its target (a private file, which stays
// private), and a hard link stays one file.
TEST_F(CommandLine, OddTargetsAreRefusedOrKeptAsTheyAre) {
    ASSERT_EQ(::mkfifo("fifo.zmb", 0644), 0);
    std::filesystem::create_directory("folder.zmb");
    bool device = ::mknod("device.zmb", S_IFCHR | 0644, makedev(1, 3)) == 0;
    std::filesystem::create_directory("real");
    for (const Way &way : ways("x.zmb")) {
        SCOPED_TRACE(way.name);
        for (const char *target : {"fifo.zmb", "folder.zmb", "device.zmb"}) {
            if (std::string(target) == "device.zmb" && !device) continue;
            SCOPED_TRACE(target);
            Way w = way;
            w.command.replace(w.command.rfind("'x.zmb'"), 7, std::string("'") + target + "'");
            EXPECT_EQ(write(w), 1) << "refused, never waited on";
            std::string said = audio::file_text("err");
            EXPECT_NE(said.find("not a regular file"), std::string::npos) << said;
            struct stat st;
            ASSERT_EQ(::lstat(target, &st), 0);
            EXPECT_TRUE(S_ISFIFO(st.st_mode) || S_ISDIR(st.st_mode) || S_ISCHR(st.st_mode));
        }
        const Bytes wants = wanted(way);
        ASSERT_FALSE(wants.empty());

        write_file("real/private", {'o', 'l', 'd'});
        ::chmod("real/private", 0600);
        std::filesystem::remove("link.zmb");
        ASSERT_EQ(::symlink("real/private", "link.zmb"), 0);
        Way w = way;
        w.command.replace(w.command.rfind("'x.zmb'"), 7, "'link.zmb'");
        EXPECT_EQ(write(w), 0) << audio::file_text("err");
        struct stat st;
        ASSERT_EQ(::lstat("link.zmb", &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the symlink stays";
        ASSERT_EQ(::stat("real/private", &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << "private stays private";
        EXPECT_EQ(read_file("real/private"), wants);

        write_file("one.zmb", {'o', 'l', 'd'});
        std::filesystem::remove("real/two");
        ASSERT_EQ(::link("one.zmb", "real/two"), 0);
        w = way;
        w.command.replace(w.command.rfind("'x.zmb'"), 7, "'one.zmb'");
        EXPECT_EQ(write(w), 0) << audio::file_text("err");
        EXPECT_EQ(read_file("real/two"), wants) << "the other link sees it";
        ASSERT_EQ(::stat("one.zmb", &st), 0);
        EXPECT_EQ(st.st_nlink, 2u);
        std::set<std::string> expected = {"SONG.ZMB", "device.zmb", "err",
                                          "fifo.zmb", "folder.zmb", "in.mid",
                                          "link.zmb", "one.zmb",    "real"};
        if (!device) expected.erase("device.zmb");
        EXPECT_EQ(folder_names(), expected);
        EXPECT_EQ(folder_names("real"), (std::set<std::string>{"private", "two"}));
    }
}

// A mode with the set-id bits loses them, on purpose: a file this program
// wrote is no program someone allowed to run as another user.
TEST_F(CommandLine, TheSetIdBitsAreDroppedAndTheRestOfTheModeKept) {
    write_file("OUT.GRUB", {'o'});
    ASSERT_EQ(::chmod("OUT.GRUB", 04751), 0);
    EXPECT_EQ(run("'" + binary + "' --export grub SONG.ZMB OUT.GRUB"), 0);
    struct stat st;
    ASSERT_EQ(::stat("OUT.GRUB", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0751u);
}

// A render killed at any instant leaves nothing under the WAV's name, nor
// anywhere else.
TEST_F(CommandLine, AKilledRenderLeavesNothing) {
    write_file("LONG.ZMB", long_song(6000, 4));
    // What a render that ran to its end writes: a kill that comes after the
    // WAV took its name finds it whole.
    ASSERT_EQ(run("'" + binary + "' --render LONG.ZMB LONG.WAV 2>/dev/null"), 0);
    const Bytes whole = read_file("LONG.WAV");
    std::filesystem::remove("LONG.WAV");
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::execl(binary.c_str(), binary.c_str(), "--render", "LONG.ZMB", "LONG.WAV", nullptr);
            _exit(127);
        }
        ::usleep(static_cast<useconds_t>(random() % 300000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
        if (std::filesystem::exists("LONG.WAV")) { // it was quicker than the kill
            EXPECT_EQ(read_file("LONG.WAV"), whole);
            std::filesystem::remove("LONG.WAV");
        }
        EXPECT_EQ(folder_names(), (std::set<std::string>{"LONG.ZMB", "SONG.ZMB", "in.mid"}));
    }
}

// ---- Names the user made ------------------------------------------------------

// Files of the user's with names like the program's own (its old hidden
// save name, backups, and its own pattern with contents that do not match)
// survive every kind of write.
TEST_F(CommandLine, TheUsersOwnLookalikeNamesSurviveEveryWrite) {
    const std::vector<std::string> theirs = {".SONG.ZMB.zimbral-save", "SONG.ZMB~", "SONG.ZMB~1",
                                             ".SONG.ZMB.zimbral-new-10-00000000",
                                             ".SONG.ZMB.zimbral-kept-3-00000000-3-00000000"};
    for (const std::string &name : theirs) write_file(name, {'m', 'i', 'n', 'e'});
    ASSERT_EQ(::link("SONG.ZMB", "TWIN.ZMB"), 0);
    write_file("SRC.ZMB", song);
    for (const char *command : {"--export grub SRC.ZMB SONG.ZMB", "--render SRC.ZMB SONG.ZMB",
                                "--export midi SRC.ZMB SONG.ZMB", "--export beep SRC.ZMB SONG.ZMB",
                                "--import in.mid SONG.ZMB"})
        EXPECT_EQ(run("'" + binary + "' " + command + " >/dev/null"), 0) << command;
    // Started, saved over the hard-linked song, written over it, and
    // killed with a changed song.
    {
        host::Headless m;
        m.keys(500, "asong\ry");
        m.keys(3000, "w3\rsong.zmb\ry");
        m.keys(6000, "asong\ry");
        m.mouse_cell(7000, 20, 8, 1); // a note: the song is changed
        m.mouse_cell(7100, 20, 8, 0);
        m.call(8000, [] { shell::terminate(128 + SIGTERM); });
        EXPECT_EQ(m.run_main({"zimbral", "SONG.ZMB"}), 128 + SIGTERM);
    }
    EXPECT_STREQ(files::rescue_message(), "Your unsaved song was kept in RESCUE1.ZMB");
    for (const std::string &name : theirs)
        EXPECT_EQ(read_file(name), (Bytes{'m', 'i', 'n', 'e'})) << name;
    EXPECT_EQ(read_file("SONG.ZMB"), read_file("TWIN.ZMB"));
}

// The command line reads a song as the editor does: a user scale the SCALE
// dialog refuses is no song, and nothing is written.
TEST(CommandLineSongs, AUserScaleOutsideTheDialogsPitchesIsNoSong) {
    testing_support::ScratchDir dir;
    write_file("LOW.ZMB", song_file(Settings{2, 4, 244, 10, 32}, {{4, 936}, {14, 936}}));
    for (const char *command : {"--render LOW.ZMB OUT", "--export wav LOW.ZMB OUT",
                                "--export midi LOW.ZMB OUT", "--export grub LOW.ZMB OUT"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(run("'" + binary + "' " + command + " 2>err"), 1);
        EXPECT_NE(audio::file_text("err").find("LOW.ZMB is not a song file"), std::string::npos);
        EXPECT_EQ(folder_names(), (std::set<std::string>{"LOW.ZMB", "err"}));
    }
}

} // namespace
