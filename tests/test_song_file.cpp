// Song files to the byte: saving (names, the overwrite question, failures
// that leave the old file as it was) and loading (the settings, the grid's
// shape, the notes, and files that cannot be held).
#include "files/load.hpp"
#include "files/save.hpp"
#include "support/files_fixture.hpp"

#include <algorithm>
#include <csignal>
#include <sys/resource.h>

namespace {

using files_testing::Editor;
using files_testing::folder_names;
using files_testing::Pair;
using files_testing::Settings;
using files_testing::song_file;
using testing_support::read_file;
using testing_support::write_file;

using SongFile = Editor;

// The SAVE label stands in columns 49 to 52 of row 23, with its second letter in yellow. While the
// name prompt is up the label is highlighted as 0x4F, so each way out of save_file has to put
// these four attributes back.
void expect_key_bar_restored(const host::Headless &m) {
    for (int x = 49; x <= 52; ++x) EXPECT_EQ(m.attr(x, 23), x == 50 ? 0x1E : 0x1F) << x;
    EXPECT_EQ(m.text(49, 23, 4), "SAVE");
}

TEST_F(SongFile, EmptySongIsTheHeaderAndFourEndPairs) {
    std::string prompt;
    uint8_t highlighted = 0;
    // The prompt is wiped before save_file returns, so a callback set for 50 ms ahead reads it,
    // and the highlight, while the save is still waiting for keys.
    m.call(m.now_ms() + 50, [&] {
        prompt = m.text(16, 21, 19);
        highlighted = m.attr(51, 23);
    });
    EXPECT_EQ(run_with_keys(files::save_file, "empty\r"), 0);
    EXPECT_EQ(prompt, " Enter file name : ");
    EXPECT_EQ(highlighted, 0x4F);

    std::vector<uint8_t> bytes = read_file("EMPTY.ZMB");
    ASSERT_EQ(bytes.size(), 69u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 39), files::signature);
    // The default settings: note scale 3 to 5, step 0, speed 32; then 55.
    std::vector<uint8_t> header(bytes.begin() + 39, bytes.begin() + 53);
    // Seven little-endian words follow the 39 signature bytes, so the stream starts at byte 39 +
    // 14 = 53. Four end pairs of 4 bytes bring the empty song to 69.
    EXPECT_EQ(header, (std::vector<uint8_t>{0, 0, 3, 0, 5, 0, 0, 0, 32, 0, 55, 0, 0, 0}));
    for (int i = 53; i < 69; i += 4)
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + i, bytes.begin() + i + 4),
                  (std::vector<uint8_t>{4, 0, 0, 0}));
    EXPECT_EQ(song::song_bytes, 55);
    EXPECT_STREQ(song::file_name, "EMPTY.ZMB");
    EXPECT_EQ(m.text(67, 2, 12), "   EMPTY.ZMB");
    EXPECT_EQ(m.text(16, 21, 48), std::string(48, ' '));
    expect_key_bar_restored(m);
    EXPECT_EQ(folder_names(), (std::set<std::string>{"EMPTY.ZMB"})) << "no temporary file left";
}

TEST_F(SongFile, NotesAreSavedAsTheCompiledStreamAndLoadBackInPlace) {
    put_notes(5, 10, 3);    // the compiler's own example: 0,3120 then 87,936
    put_notes(20, 40, 10);  // 220 Hz
    put_notes(1, 100, 200); // long enough to be split twice
    put_notes(36, 320, 7);  // after it in time
    auto before = notes_in_grid();
    EXPECT_EQ(run_with_keys(files::save_file, "tune\r"), 0);

    std::vector<uint8_t> bytes = read_file("TUNE.ZMB");
    ASSERT_GE(bytes.size(), 69u + 8);
    EXPECT_EQ((bytes.size() - 69) % 4, 0u);
    // At speed 32 a cell lasts 312 ticks. The 10 empty cells before the first note give a rest of
    // 3120 (0x0C30), and its 3 cells give 936 (0x03A8) at the 87 Hz of row 5.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 53, bytes.begin() + 61),
              (std::vector<uint8_t>{0, 0, 0x30, 0x0C, 87, 0, 0xA8, 0x03}));

    // Something else in the grid, then the file back.
    put_notes(30, 0, 50);
    // Differs from the 32 that was saved, so the speed checked below can only have come from the
    // file.
    song::speed = 100;
    EXPECT_EQ(m.run([] { EXPECT_EQ(files::file_set_up("tune"), 0); }), 0);
    EXPECT_EQ(song::grid_rows, 38);
    EXPECT_EQ(song::row_bytes, 7894);
    EXPECT_EQ(song::speed, 32);
    EXPECT_EQ(song::top_row, 10);
    EXPECT_EQ(song::view_octave, 3);
    EXPECT_EQ(song::max_seconds, 123);
    EXPECT_STREQ(song::file_name, "TUNE.ZMB");
    // As far as the compile keeps them: the 200-cell note loses its 91st and
    // 182nd cells, and what follows it in time moves two columns left.
    std::vector<std::pair<int, int32_t>> expected;
    // The pair is a copy, so moving cell leaves before as it was. The long note fills cells 100 to
    // 299: 190 and 281 drop out, 191 to 280 move one left and 282 to 299 two, while the note in
    // row 36 starts at 318 instead of 320.
    for (auto [row, cell] : before) {
        if (row == 1 && (cell == 190 || cell == 281)) continue;
        if (row == 1 && cell > 190) cell -= cell > 281 ? 2 : 1;
        if (row == 36) cell -= 2;
        expected.emplace_back(row, cell);
    }
    // Moving cells must not make the comparison depend on the order they were collected in, so the
    // list is put back in order of row, then cell.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(notes_in_grid(), expected);
    // The label column is blanked for the caller's redraw.
    for (int y = 6; y <= 20; ++y) EXPECT_EQ(m.text(2, y, 11), std::string(11, ' ')) << y;
}

TEST_F(SongFile, TypedNamesAreUpperCasedAndGetZmbOnlyWithoutADot) {
    struct Case {
        const char *typed, *file;
    } cases[] = {{"song", "SONG.ZMB"}, {"tune.mid", "TUNE.MID"}, {"abcdefgh", "ABCDEFGH.ZMB"}};
    // ABCDEFGH.ZMB has exactly 12 characters, the longest name a save accepts. A typed extension
    // is kept, only in capitals.
    for (auto c : cases) {
        EXPECT_EQ(run_with_keys(files::save_file, std::string(c.typed) + "\r"), 0);
        EXPECT_TRUE(folder_names().count(c.file)) << c.typed;
        EXPECT_STREQ(song::file_name, c.file);
    }
}

// Esc throws away the letters already typed: the song keeps its name and the return value is 0,
// the same as for a save that worked.
TEST_F(SongFile, EscAtTheNamePromptSavesNothing) {
    EXPECT_EQ(run_with_keys(files::save_file, "song\x1b"), 0);
    EXPECT_TRUE(folder_names().empty());
    EXPECT_STREQ(song::file_name, "NEW");
    EXPECT_EQ(m.text(16, 21, 48), std::string(48, ' '));
    expect_key_bar_restored(m);
}

TEST_F(SongFile, OverwriteQuestionNoLeavesTheOldFileAndYesReplacesItInItsOwnSpelling) {
    write_file("song.zmb", {'o', 'l', 'd'});
    std::string question;
    // The reading has to fall between the Enter that ends the name and the answer to the question.
    m.call(m.now_ms() + 145, [&] { question = m.text(16, 21, 41); });
    EXPECT_EQ(run_with_keys(files::save_file, "song\rn"), 0);
    EXPECT_EQ(question, "File already exists, overwrite? (Y or N) ");
    EXPECT_EQ(read_file("song.zmb"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_STREQ(song::file_name, "NEW");
    expect_key_bar_restored(m);

    // The name is matched without regard to case, so SONG finds song.zmb and the save goes into
    // that file instead of making a second one. The song itself still takes the name in capitals.
    EXPECT_EQ(run_with_keys(files::save_file, "SONG\rY"), 0);
    EXPECT_EQ(folder_names(), (std::set<std::string>{"song.zmb"}));
    EXPECT_EQ(read_file("song.zmb").size(), 69u);
    EXPECT_STREQ(song::file_name, "SONG.ZMB");
}

// A save that fails shows why, keeps the old file and the song's name, and
// leaves no temporary file behind.
TEST_F(SongFile, FailedSavesKeepTheOldFileAndTheName) {
    // Only the part after the last backslash is put in capitals, as the nodir case shows. With its
    // extension abcdefghi comes to 13 characters, one too many.
    struct Case {
        const char *typed;
        std::string message;
    } cases[] = {
        {"folder", "Unable to open file FOLDER.ZMB returning"},     // a folder of that name
        {"nodir\\x", "Unable to open file nodir\\X.ZMB returning"}, // no such folder
        {"abcdefghi", "File name too long (12 characters at most) returning"},
        {"a*", "Unable to open file A*.ZMB returning"},
    };
    std::filesystem::create_directory("FOLDER.ZMB");
    // Would match A*.ZMB if the star were taken as a wildcard. Its three bytes must still be there
    // at the end.
    write_file("A.ZMB", {1, 2, 3});
    put_notes(5, 0, 10);
    auto before = folder_names();
    for (const auto &c : cases) {
        std::string shown;
        // The message is erased before save_file returns, so it has to be caught while it stands.
        m.call(m.now_ms() + 600,
               [&] { shown = m.text(16, 21, static_cast<int>(c.message.size())); });
        EXPECT_EQ(run_with_keys(files::save_file, std::string(c.typed) + "\r"), 0);
        EXPECT_EQ(shown, c.message) << c.typed;
        EXPECT_EQ(m.text(16, 21, 46), std::string(46, ' ')) << "erased";
        EXPECT_EQ(folder_names(), before) << c.typed;
        EXPECT_STREQ(song::file_name, "NEW");
        EXPECT_EQ(m.text(67, 2, 12), "         NEW");
        expect_key_bar_restored(m);
    }
    EXPECT_EQ(read_file("A.ZMB"), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(SongFile, AWriteThatFailsPartWayLeavesTheOldFileWhole) {
    std::vector<uint8_t> old = song_file(Settings{}, {{87, 936}});
    write_file("SONG.ZMB", old);
    put_notes(5, 0, 3000); // about 270 bytes of stream
    // Emptying the even cells leaves 1,500 single-cell notes with a rest before each. That needs
    // far more pairs than fit in 100 bytes, of which the header alone takes 53.
    for (int32_t k = 0; k < 3000; k += 2) grid_char(5, k) = song::empty_char;

    // The file system takes no more than 100 bytes in one file.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit is lowered, because a process may raise that again up to the hard limit
    // without special rights. SIGXFSZ is ignored meanwhile, as its default action would end the
    // test program instead of letting the write fail.
    small.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &small);
    std::string shown;
    m.call(m.now_ms() + 600, [&] { shown = m.text(16, 21, 40); });
    int status = run_with_keys(files::save_file, "song\ry");
    // The limit goes back before the signal handler does: in the other order, a write past 100
    // bytes in between could end the process.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(status, 0);
    EXPECT_EQ(shown, "Error in writing notes to file returning");
    EXPECT_EQ(read_file("SONG.ZMB"), old);
    EXPECT_EQ(folder_names(), (std::set<std::string>{"SONG.ZMB"}));
    EXPECT_STREQ(song::file_name, "NEW");
}

TEST_F(SongFile, UserScaleFileGivesItsOwnRowsAndPitches) {
    // Speed 50 makes a cell 200 ticks, so the rest fills cell 0 and the note's 600 ticks fill
    // cells 1 to 3. Its 120 Hz is the third step from 100, hence row 3.
    write_file("USER.ZMB", song_file({2, 100, 1000, 10, 50}, {{0, 200}, {120, 600}}));
    EXPECT_EQ(m.run([] { EXPECT_EQ(files::file_set_up("user.zmb"), 0); }), 0);
    EXPECT_STREQ(song::file_name, "USER.ZMB") << "shown in capitals, as DOS gave names";
    // The 3 is one for the scale's first pitch and two for the marker rows: 91 pitches from 100 to
    // 1000 Hz, in rows 1 to 91.
    EXPECT_EQ(song::grid_rows, 93); // (1000 - 100) / 10 + 3
    EXPECT_EQ(song::row_bytes, 3224);
    EXPECT_EQ(song::scale_mode, 2);
    EXPECT_EQ(song::view_octave, 0);
    EXPECT_EQ(song::top_row, 10);
    EXPECT_EQ(song::max_seconds, 32); // 1612 cells / 50
    EXPECT_EQ(song::row_freq[0], 100);
    EXPECT_EQ(song::row_freq[90], 1000);
    // 200 ticks of rest at 200 per cell, then 120 Hz (row 3) for 3 cells.
    EXPECT_EQ(notes_in_grid(), (std::vector<std::pair<int, int32_t>>{{3, 1}, {3, 2}, {3, 3}}));
}

TEST_F(SongFile, SmallUserScaleStartsTheWindowWhereTheGridHasRows) {
    write_file("SMALL.ZMB", song_file({2, 100, 250, 10, 32})); // 18 rows
    EXPECT_EQ(m.run([] { EXPECT_EQ(files::file_set_up("SMALL"), 0); }), 0);
    EXPECT_EQ(song::grid_rows, 18);
    // The default top row of 10 would need rows up to 25, but this grid ends with marker row 17.
    // Starting at 2 shows pitch rows 2 to 16 and then that marker row.
    EXPECT_EQ(song::top_row, 2); // the last 15 pitch rows and the marker row
}

TEST_F(SongFile, SignatureOnlyAndNoMatchingPitchLoadEmptySongs) {
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"signature only",
         std::vector<uint8_t>(files::signature, files::signature + files::signature_bytes)},
        {"no row has 1000 Hz or 7 Hz", song_file(Settings{}, {{1000, 3120}, {7, 312}})},
        {"the empty song", song_file(Settings{})},
    };
    for (const auto &c : cases) {
        // Notes and a speed from before the load show what it replaces: the notes must go in each
        // case, even when the file brings none.
        put_notes(7, 0, 20);
        song::speed = 40;
        write_file("EMPTY.ZMB", c.bytes);
        EXPECT_EQ(m.run([] { EXPECT_EQ(files::file_set_up("EMPTY"), 0); }), 0) << c.what;
        EXPECT_TRUE(notes_in_grid().empty()) << c.what;
        EXPECT_EQ(song::grid_rows, 38);
        // A file of 39 bytes is the signature alone and carries no settings, so the speed of 40
        // stays. The other two files bring their own 32.
        EXPECT_EQ(song::speed, c.bytes.size() == 39 ? 40 : 32) << c.what;
    }
}

TEST_F(SongFile, WrongFileSaysSoWaitsForAKeyAndKeepsTheSong) {
    std::vector<uint8_t> bytes = song_file(Settings{});
    bytes[0] = 'o';
    write_file("WRONG.ZMB", bytes);
    // Only 20 of the signature's 39 bytes: a file that ends inside the signature is refused in the
    // same way as one whose signature differs.
    write_file("SHORT.ZMB", std::vector<uint8_t>(files::signature, files::signature + 20));
    put_notes(7, 0, 20);
    auto before = notes_in_grid();
    for (const char *name : {"WRONG", "SHORT"}) {
        int16_t result = 0;
        std::string shown;
        double start = m.now_ms();
        m.call(start + 100, [&] { shown = m.text(5, 21, 35); });
        m.key(start + 500, ' ');
        EXPECT_EQ(m.run([&] { result = files::file_set_up(name); }), 0);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(shown, "Not a OTC sound file  Press a key !");
        EXPECT_GE(m.now_ms(), start + 500) << "waited for the key";
        EXPECT_EQ(notes_in_grid(), before);
        EXPECT_EQ(song::grid_rows, 38);
        EXPECT_EQ(song::speed, 32);
        // The refused file's name is already in song::file_name, although the notes and settings
        // are untouched. A caller that goes on with the old song has to put its name back.
        EXPECT_EQ(std::string(song::file_name), std::string(name) + ".ZMB");
    }
}

// The settings must be checked before any of them is stored. A row count alone is not enough: step
// -10 from 1000 to 100 still gives 93 rows, and the scales from 0 and 4 Hz give 27, a shape the
// grid can hold. Speeds run from 1 to 250, and step 0 would divide by zero in the row count.
TEST_F(SongFile, SettingsNoGridCanHoldAreRefusedLikeAWrongFile) {
    struct Case {
        const char *what;
        Settings s;
    } cases[] = {
        {"one octave: 14 rows", {0, 4, 4, 0, 32}},
        {"nine octaves", {0, 0, 8, 0, 32}},
        {"octaves past the table", {0, 8, 9, 0, 32}},
        {"speed 0", {0, 3, 5, 0, 0}},
        {"speed 251", {0, 3, 5, 0, 251}},
        {"user step 0", {2, 100, 1000, 0, 32}},
        {"user step below 0", {2, 1000, 100, -10, 32}},
        {"user scale of 13 rows", {2, 100, 200, 10, 32}},
        {"user scale of 99 rows", {2, 100, 1060, 10, 32}},
        {"no such scale", {1, 3, 5, 0, 32}},
        // Pitches the SCALE dialog refuses: a 4 Hz row would compile to the
        // end pair and end the song there.
        {"user scale from 0 Hz", {2, 0, 240, 10, 32}},
        {"user scale from 4 Hz", {2, 4, 244, 10, 32}},
        {"user scale from 24001 Hz", {2, 24001, 24961, 10, 32}},
        {"user scale up to 25010 Hz", {2, 24000, 25010, 10, 32}},
    };
    put_notes(7, 0, 20);
    auto before = notes_in_grid();
    for (const auto &c : cases) {
        // The file also carries a note in row 5, which would show up in the grid if a refused file
        // were expanded.
        write_file("BAD.ZMB", song_file(c.s, {{87, 936}}));
        int16_t result = 0;
        std::string shown;
        m.call(m.now_ms() + 100, [&] { shown = m.text(5, 21, 35); });
        m.key(m.now_ms() + 200, 'k');
        EXPECT_EQ(m.run([&] { result = files::file_set_up("BAD"); }), 0);
        EXPECT_EQ(result, 1) << c.what;
        EXPECT_EQ(shown, "Not a OTC sound file  Press a key !") << c.what;
        EXPECT_EQ(notes_in_grid(), before) << c.what;
        EXPECT_EQ(song::grid_rows, 38);
        EXPECT_EQ(song::speed, 32);
        EXPECT_EQ(song::scale_mode, 0);
        EXPECT_EQ(song::scale_low, 3);
        EXPECT_EQ(song::scale_step, 0);
    }
}

TEST_F(SongFile, OverLongStreamStopsWhereItsEndPairsStillFit) {
    // 20,000 one-cell notes at speed 250 (40 ticks a cell): more pairs than
    // the buffer holds and more cells than a row holds.
    std::vector<Pair> pairs;
    // Even pairs are 523 Hz (row 36) and odd ones 87 Hz (row 5), so the pitch of a pair or the row
    // of a cell tells whether its index is right.
    for (int i = 0; i < 20000; ++i) pairs.push_back({i % 2 ? int16_t{87} : int16_t{523}, 40});
    write_file("LONG.ZMB", song_file({0, 3, 5, 0, 250}, pairs));
    EXPECT_EQ(m.run([] { EXPECT_EQ(files::file_set_up("LONG"), 0); }), 0);

    const uint8_t *stream = playback::file_mem;
    // A pair is two words, pitch then length, so pair i starts at word 2 * i. The buffer holds
    // 15,000 pairs, and the last four are kept for the end pairs, which leaves 14995 as the last
    // one from the file.
    EXPECT_EQ(playback::stream_word(stream, 2 * 14995), 87); // the last pair read
    for (int i = 14996; i < 15000; ++i) {
        EXPECT_EQ(playback::stream_word(stream, 2 * i), 4) << i;
        EXPECT_EQ(playback::stream_word(stream, 2 * i + 1), 0) << i;
    }
    // Every cell of the row is written, alternately in rows 36 and 5, and
    // nothing past the row's last cell: the marker rows are still empty.
    int32_t cells = song::row_bytes / 2;
    auto notes = notes_in_grid();
    // One note for each of the 3947 cells: none skipped and none written twice in different rows.
    EXPECT_EQ(notes.size(), static_cast<size_t>(cells));
    EXPECT_EQ(grid_char(36, 0), song::note_char);
    EXPECT_EQ(grid_char(5, cells - 2), song::note_char);
    EXPECT_EQ(grid_char(36, cells - 1), song::note_char);
    for (int row : {0, 37})
        for (int32_t k = 0; k < cells; ++k) ASSERT_EQ(grid_char(row, k), song::empty_char) << row;
    // Also checks the 14 spare cells between the end of row 37 and the end of the grid.
    for (int32_t i = 38 * song::row_bytes; i < song::grid_bytes; i += 2)
        ASSERT_EQ(song::screen_mem[i], song::empty_char) << i;
}

TEST_F(SongFile, ExpansionStopsAtTheLastCellOfARow) {
    // A rest to the last seven cells, then a note of 750 cells in the top
    // pitch row, the one beside the bottom marker row.
    write_file("END.ZMB", [] {
        // Rests longer than a word holds come as several pairs.
        std::vector<Pair> pairs;
        // Seven pairs of 20000 ticks are 500 cells each, 3500 in all. The next pair adds the other
        // 440 cells as 17600 ticks, so the rest ends at cell 3940.
        for (int i = 0; i < 3940 / 500; ++i) pairs.push_back({0, 20000});
        pairs.push_back({0, static_cast<int16_t>((3940 % 500) * 40)});
        pairs.push_back({523, 30000});
        // Comes when the row is already full, so it must not write a cell in row 5.
        pairs.push_back({87, 400});
        return song_file({0, 3, 5, 0, 250}, pairs);
    }());
    EXPECT_EQ(m.run([] { EXPECT_EQ(files::file_set_up("END"), 0); }), 0);
    std::vector<std::pair<int, int32_t>> expected;
    for (int32_t k = 3940; k < 3947; ++k) expected.emplace_back(36, k);
    EXPECT_EQ(notes_in_grid(), expected);
    // Row 37 follows row 36 in memory. Of the note's 750 cells only 7 fit, and without the stop
    // the other 743 would run on into this row.
    for (int32_t k = 0; k < 3947; ++k) ASSERT_EQ(grid_char(37, k), song::empty_char) << k;
}

TEST_F(SongFile, ANameLongerThanASongsNameIsRefusedNotCut) {
    // This is the file that a name cut to eight letters would open, so the refusal cannot be
    // mistaken for a file that is not there.
    write_file("ABCDEFGH.ZMB", song_file(Settings{}));
    int16_t result = 0;
    std::string shown;
    m.call(m.now_ms() + 100, [&] { shown = m.text(5, 21, 44); });
    m.key(m.now_ms() + 200, 'k');
    EXPECT_EQ(m.run([&] { result = files::file_set_up("ABCDEFGHI"); }), 0);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(shown, "File name too long for a song  Press a key !");
    // The length is checked before the name is stored, so here the old name survives, unlike after
    // a wrong signature.
    EXPECT_STREQ(song::file_name, "NEW");
}

TEST_F(SongFile, AFileThatDoesNotOpenGivesOneAndNoMessage) {
    std::vector<uint8_t> screen = files_testing::video_page();
    int16_t result = 0;
    EXPECT_EQ(m.run([&] { result = files::file_set_up("NOSUCH"); }), 0);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(files_testing::video_page(), screen);
    // The name is stored before the file is opened, so it changes even though nothing was loaded.
    // Any message is left to the caller, which gets only the 1.
    EXPECT_STREQ(song::file_name, "NOSUCH.ZMB");
}

TEST(StartUpSong, TheSongNamedOnTheCommandLineIsLoaded) {
    testing_support::ScratchDir dir;
    write_file("SONG.ZMB", song_file({2, 100, 1000, 10, 50}, {{0, 200}, {120, 600}}));
    host::Headless m;
    std::string name;
    // Read at 300 ms, once the editor is up and before the x and y at 500 ms leave it through
    // EXIT.
    m.call(300, [&] { name = m.text(67, 2, 12); });
    m.keys(500, "xy");
    EXPECT_EQ(m.run_main({"zimbral", "song"}), 0);
    EXPECT_EQ(name, "    SONG.ZMB");
    EXPECT_EQ(song::grid_rows, 93);
    EXPECT_EQ(song::speed, 50);
}

// A user scale the SCALE dialog would refuse is no song at start-up either.
TEST(StartUpSong, AUserScaleOutsideTheDialogsPitchesIsRefused) {
    for (Settings s : {Settings{2, 0, 240, 10, 32}, Settings{2, 4, 244, 10, 32},
                       Settings{2, 24001, 24961, 10, 32}}) {
        SCOPED_TRACE(s.scale_low);
        testing_support::ScratchDir dir;
        // The note has the scale's own lowest pitch, so it would have a row to go to if the scale
        // were accepted.
        write_file("SONG.ZMB", song_file(s, {{static_cast<int16_t>(s.scale_low), 936}}));
        host::Headless m;
        std::string shown;
        m.call(100, [&] { shown = m.text(5, 21, 35); });
        // Answers the refusal's wait for a key. Without it the x meant for EXIT would be used up
        // there.
        m.key(200, ' ');
        m.keys(500, "xy");
        EXPECT_EQ(m.run_main({"zimbral", "song"}), 0);
        EXPECT_EQ(shown, "Not a OTC sound file  Press a key !");
        EXPECT_EQ(song::grid_rows, 38);
        EXPECT_EQ(song::scale_mode, 0);
    }
}

TEST(StartUpSong, AFileThatIsNoSongLeavesTheDefaults) {
    testing_support::ScratchDir dir;
    write_file("SONG.ZMB", {'n', 'o', 't', ' ', 'a', ' ', 's', 'o', 'n', 'g'});
    host::Headless m;
    std::string shown;
    m.call(100, [&] { shown = m.text(5, 21, 35); });
    m.key(200, ' ');
    m.keys(500, "xy");
    EXPECT_EQ(m.run_main({"zimbral", "song"}), 0);
    EXPECT_EQ(shown, "Not a OTC sound file  Press a key !");
    // file_set_up leaves the refused name behind, so start-up has to set NEW again along with the
    // default song.
    EXPECT_STREQ(song::file_name, "NEW");
    EXPECT_EQ(song::grid_rows, 38);
}

} // namespace
