// A song changed since it was last kept on disk is written to a rescue file
// of its own when the program is killed; nothing else is.
#include "files/load.hpp"
#include "files/rescue.hpp"
#include "files/save.hpp"
#include "support/files_fixture.hpp"

namespace {

using files_testing::Editor;
using files_testing::folder_names;
using files_testing::Settings;
using files_testing::song_file;
using files_testing::video_page;
using testing_support::read_file;
using testing_support::write_file;

using Rescue = Editor;

// The search for a free number ignores case: rescue1.zmb already takes number 1, so the first
// rescue goes to RESCUE2.ZMB and the other session's bytes stay untouched.
TEST_F(Rescue, EachChangedSongGetsTheNextFreeRescueFile) {
    write_file("rescue1.zmb", {'m', 'i', 'n', 'e'}); // another session's, in lower case
    put_notes(5, 10, 3);
    std::vector<uint8_t> screen = video_page();
    m.run(files::rescue_song);
    EXPECT_STREQ(files::rescue_message(), "Your unsaved song was kept in RESCUE2.ZMB");
    EXPECT_EQ(read_file("rescue1.zmb"), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
    EXPECT_EQ(video_page(), screen) << "the screen is not touched";
    EXPECT_STREQ(song::file_name, "NEW");

    // A rescue itself counts as keeping the song, so a second call with the same grid adds no
    // file.
    m.run(files::rescue_song); // nothing changed since
    EXPECT_EQ(folder_names(), (std::set<std::string>{"rescue1.zmb", "RESCUE2.ZMB"}));

    put_notes(20, 40, 2);
    m.run(files::rescue_song);
    EXPECT_STREQ(files::rescue_message(), "Your unsaved song was kept in RESCUE3.ZMB");
    std::vector<uint8_t> first = read_file("RESCUE2.ZMB");
    // A pair takes four bytes: the empty cells 0 to 9 and the notes in cells 10 to 12 make two, so
    // the file holds 69 + 8 = 77 bytes.
    EXPECT_EQ(first.size(), 69u + 2 * 4);
    EXPECT_EQ(folder_names(), (std::set<std::string>{"rescue1.zmb", "RESCUE2.ZMB", "RESCUE3.ZMB"}));

    // The rescued song loads back as it was.
    auto notes = notes_in_grid();
    // Changes the grid first, so the comparison below can only pass if loading really replaces
    // what is there.
    put_notes(30, 0, 99);
    EXPECT_EQ(m.run([] { EXPECT_EQ(files::file_set_up("RESCUE3.ZMB"), 0); }), 0);
    EXPECT_EQ(notes_in_grid(), notes);
}

TEST_F(Rescue, NothingIsWrittenForASongThatIsKeptOrEmpty) {
    struct Case {
        const char *what;
        std::function<void(Rescue &)> prepare;
    } cases[] = {
        {"the empty start-up song", [](Rescue &) {}},
        {"notes drawn and erased again",
         [](Rescue &t) {
             // Fills cells 10 to 12 of row 5; the loop then puts back the characters alone, which
             // must be enough for the song to count as empty again.
             t.put_notes(5, 10, 3);
             for (int k = 10; k < 13; ++k) t.grid_char(5, k) = song::empty_char;
         }},
        {"saved",
         [](Rescue &t) {
             t.put_notes(5, 10, 3);
             t.run_with_keys(files::save_file, "kept\r");
         }},
        {"loaded",
         [](Rescue &t) {
             write_file("LOADED.ZMB", song_file(Settings{}, {{87, 936}}));
             t.m.run([] { files::file_set_up("LOADED"); });
         }},
        {"only marked",
         [](Rescue &t) {
             write_file("LOADED.ZMB", song_file(Settings{}, {{87, 936}}));
             t.m.run([] { files::file_set_up("LOADED"); });
             // The odd offset is the attribute byte of row 4's first cell; its character stays as
             // loaded.
             song::screen_mem[4 * song::row_bytes + 1] = song::marked_attr;
         }},
    };
    for (const auto &c : cases) {
        // The rescue state outlives a run, so without this reset a case would be judged against
        // the song the previous one kept.
        files::reset_rescue_state();
        song::clear_mus_mem();
        auto before = folder_names();
        c.prepare(*this);
        // Taken after the preparation, because saving and loading put files of their own in the
        // folder.
        auto prepared = folder_names();
        m.run(files::rescue_song);
        EXPECT_EQ(folder_names(), prepared) << c.what;
        EXPECT_STREQ(files::rescue_message(), "") << c.what;
        for (const auto &e : std::filesystem::directory_iterator(".")) std::filesystem::remove(e);
    }
}

TEST_F(Rescue, AChangedSettingAfterASaveCountsAsUnsaved) {
    put_notes(5, 10, 3);
    run_with_keys(files::save_file, "kept\r");
    EXPECT_FALSE(files::song_unsaved());
    // No cell changes here, so only a check that covers the settings too can notice it.
    song::speed = 64;
    EXPECT_TRUE(files::song_unsaved());
    m.run(files::rescue_song);
    std::vector<uint8_t> bytes = read_file("RESCUE1.ZMB");
    // Stops the test before the index below could run past a short file.
    ASSERT_GE(bytes.size(), 49u);
    EXPECT_EQ(bytes[47], 64);
}

// Each write is followed by the call every writer of the grid makes.
TEST_F(Rescue, EveryCellsCharacterCountsAndNoAttributeDoes) {
    // A cell is two bytes, character then attribute, so a row has row_bytes / 2 cells.
    const int32_t last = song::row_bytes / 2 - 1;
    // Cells 3 and 4 lie on either side of byte 8 of the row, cells 15 and 16 on either side of
    // byte 32, and others sit at the row's ends, where a fingerprint taken in blocks could miss
    // one.
    const std::pair<int, int32_t> cells[] = {{1, 0},  {1, 3},     {1, 4},        {1, 15},
                                             {1, 16}, {5, 1234},  {1, last},     {1, last - 1},
                                             {36, 0}, {36, last}, {20, last - 5}};
    for (auto [row, cell] : cells) {
        SCOPED_TRACE(std::to_string(row) + ", " + std::to_string(cell));
        uint8_t *c = song::screen_mem + row * song::row_bytes + 2 * cell;
        uint64_t before = files::song_fingerprint();
        c[1] = song::marked_attr;
        files::grid_may_change();
        EXPECT_EQ(files::song_fingerprint(), before);
        c[0] = song::note_char;
        files::grid_may_change();
        EXPECT_NE(files::song_fingerprint(), before);
        // Restoring the cell must restore the fingerprint: it depends on what the grid holds, not
        // on how often it was written.
        c[0] = song::empty_char;
        c[1] = song::empty_attr;
        files::grid_may_change();
        EXPECT_EQ(files::song_fingerprint(), before);
    }
}

TEST_F(Rescue, AFolderThatTakesNoFileIsReported) {
    put_notes(5, 10, 3);
    // Folders take the names just as files would, so all 99 numbers are used up.
    for (int n = 1; n <= 99; ++n)
        std::filesystem::create_directory("RESCUE" + std::to_string(n) + ".ZMB");
    m.run(files::rescue_song);
    EXPECT_STREQ(files::rescue_message(), "Your unsaved song could not be kept: RESCUE1.ZMB to "
                                          "RESCUE99.ZMB all exist");
}

} // namespace
