// The file chooser: listing, paging, picking by number, Esc with the screen
// put back; and the LOAD command around it.
#include "editor/command_loop.hpp"
#include "files/chooser.hpp"
#include "files/load.hpp"
#include "support/files_fixture.hpp"

#include <algorithm>
#include <cstdio>

namespace {

using files_testing::Editor;
using files_testing::Settings;
using files_testing::song_file;
using files_testing::video_page;
using testing_support::write_file;

// Each test books its screen snapshots with m.call before it starts the chooser, because choose()
// comes back only when the chooser has ended and the dialog is gone.
struct Chooser : Editor {
    // S01.ZMB, S02.ZMB, ... in the order the search gives them.
    static void song_files(int count) {
        for (int i = 1; i <= count; ++i) {
            char name[16];
            // Three digits keep name order and number order the same (S002 before S010), so entry
            // n of the list is song n and the tests can work out what each row must show.
            std::snprintf(name, sizeof name, "S%03d.ZMB", i);
            write_file(name, song_file(Settings{}));
        }
    }
    // Runs the chooser with these keys (an extended key as its code, scan
    // code x 256) from 100 ms on; gives its result, "(null)" for none.
    std::string choose(const std::vector<int> &keys, double spacing_ms = 10) {
        // Key i comes at 100 + i * spacing_ms after the start. With a spacing of 100 the keys fall
        // at 100, 200, 300, so snapshots at 50, 150, 250 each see the effect of exactly one more
        // key.
        double at = m.now_ms() + 100;
        for (int k : keys) {
            if (k >= 256)
                m.key_extended(at, static_cast<uint8_t>(k >> 8));
            else
                m.key(at, static_cast<uint8_t>(k));
            at += spacing_ms;
        }
        // Null is also the starting value, so "(null)" alone does not prove a cancel; the check on
        // what run gives has to hold as well.
        const char *chosen = nullptr;
        EXPECT_EQ(m.run([&] { chosen = files::get_file(); }), 0);
        return chosen ? chosen : "(null)";
    }
    // The dialog's inner rows 1 to 13 (screen rows 6 to 18, columns 16 to 64).
    std::string listing() const {
        // Each row takes 49 characters and a newline, so column c of row r (both from 0) is at r *
        // 50 + c. The substr calls in the tests depend on this.
        std::string s;
        for (int y = 6; y <= 18; ++y) s += m.text(16, y, 49) + "\n";
        return s;
    }
    // Iterators do not convert to int, so the braces pick the range constructor: "1\r" becomes
    // {49, 13}.
    static std::vector<int> typed(const std::string &text) { return {text.begin(), text.end()}; }
};

// choose() tells the kinds apart by size: 0x5100 >> 8 gives scan code 0x51, while 27 is below 256
// and goes in as an ordinary key.
constexpr int page_down = 0x5100, page_up = 0x4900, esc = 27;

TEST_F(Chooser, OneFileIsListedAndPickedByNumberInItsOwnSpelling) {
    write_file("song.zmb", song_file(Settings{}));
    std::string row, title;
    uint8_t number_attr = 0;
    m.call(m.now_ms() + 50, [&] {
        row = m.text(20, 6, 16);
        title = m.text(33, 5, 13);
        number_attr = m.attr(21, 6);
    });
    EXPECT_EQ(choose(typed("1\r")), "song.zmb");
    EXPECT_EQ(row, " 1)     song.zmb");
    EXPECT_EQ(title, "  LOAD FILE  ");
    EXPECT_EQ(number_attr, 0x74); // red on light grey
}

// A page is 12 rows of two names, 24 in all, so 30 files give a full page and one of six names.
// The second Page Down has nowhere to go.
TEST_F(Chooser, ThirtyFilesPageDownShowsTheRestAndPageUpComesBack) {
    song_files(30);
    std::string first, second, third, back;
    double t = m.now_ms();
    m.call(t + 50, [&] { first = listing(); });
    m.call(t + 150, [&] { second = listing(); });
    m.call(t + 250, [&] { third = listing(); });
    m.call(t + 350, [&] { back = listing(); });
    EXPECT_EQ(choose({page_down, page_down, page_up, esc}, 100), "(null)");

    // Odd numbers on the left from column 5, even ones on the right from 30.
    EXPECT_EQ(first.substr(0, 49), "     1)     S001.ZMB          2)     S002.ZMB    ");
    // Row r of a page that starts at name p holds p + 2r and p + 2r + 1: here 1 + 22 = 23, and 24.
    EXPECT_EQ(first.substr(11 * 50, 49), "    23)     S023.ZMB         24)     S024.ZMB    ");
    EXPECT_EQ(first.substr(12 * 50, 49), std::string(49, ' '));
    EXPECT_EQ(second.substr(0, 49), "    25)     S025.ZMB         26)     S026.ZMB    ");
    EXPECT_EQ(second.substr(2 * 50, 49), "    29)     S029.ZMB         30)     S030.ZMB    ");
    // On the first page these rows held names from 7 on; any left standing would look like entries
    // of the second page.
    for (int row = 3; row < 13; ++row)
        EXPECT_EQ(second.substr(row * 50, 49), std::string(49, ' ')) << row;
    EXPECT_EQ(third, second) << "no page past the last name";
    EXPECT_EQ(back, first);
}

// Name 25 stands alone on the second page. Its left half is 20 characters, and the other 29 must
// be blank, or S002 from the first page would still show beside it.
TEST_F(Chooser, AnOddLastPageClearsTheRightHalfOfItsRow) {
    song_files(25);
    std::string page;
    m.call(m.now_ms() + 150, [&] { page = listing(); });
    EXPECT_EQ(choose({page_down, esc}, 100), "(null)");
    EXPECT_EQ(page.substr(0, 49), "    25)     S025.ZMB" + std::string(29, ' '));
}

TEST_F(Chooser, PageKeysChangeNothingWhenEverythingIsOnOnePage) {
    // 24 fills the page exactly, the largest count with no second page; 10 leaves part of it
    // empty.
    for (int count : {24, 10}) {
        // Empties the whole current directory, so it must be one the test owns. Without this the
        // second pass would still list the 24 files of the first.
        for (const auto &e : std::filesystem::directory_iterator(".")) std::filesystem::remove(e);
        song_files(count);
        std::vector<uint8_t> shown, after_down, after_up;
        double t = m.now_ms();
        m.call(t + 50, [&] { shown = video_page(); });
        m.call(t + 150, [&] { after_down = video_page(); });
        m.call(t + 250, [&] { after_up = video_page(); });
        EXPECT_EQ(choose({page_down, page_up, esc}, 100), "(null)");
        EXPECT_EQ(after_down, shown) << count;
        EXPECT_EQ(after_up, shown) << count;
    }
}

TEST_F(Chooser, NumbersOutsideTheListAreInvalidAndLeadingZerosAreFine) {
    song_files(10);
    std::string invalid_12, invalid_0, prompt_again;
    uint8_t invalid_attr = 0;
    double t = m.now_ms();
    // "12" Enter at 100..120; "0" Enter at 1400..1410; "05" Enter from 2800.
    m.call(t + 500, [&] {
        invalid_12 = m.text(17, 19, 15);
        invalid_attr = m.attr(17, 19);
    });
    m.call(t + 1300, [&] { prompt_again = m.text(22, 19, 24); });
    m.call(t + 1800, [&] { invalid_0 = m.text(17, 19, 15); });
    m.keys(t + 100, "12\r");
    m.keys(t + 1400, "0\r");
    m.keys(t + 2800, "05\r");
    // choose() has a single spacing for all its keys, and this test needs long gaps between the
    // numbers, so it runs the chooser itself.
    const char *chosen = nullptr;
    EXPECT_EQ(m.run([&] { chosen = files::get_file(); }), 0);
    EXPECT_EQ(invalid_12, "Invalid entry !");
    EXPECT_EQ(invalid_attr & 0x0F, 4);
    EXPECT_EQ(prompt_again, "Enter PGUP PGDN  or # : ");
    EXPECT_EQ(invalid_0, "Invalid entry !");
    ASSERT_NE(chosen, nullptr);
    EXPECT_STREQ(chosen, "S005.ZMB");
}

TEST_F(Chooser, PromptReadsInTwoLayers) {
    song_files(3);
    std::string prompt;
    std::vector<uint8_t> attrs;
    m.call(m.now_ms() + 50, [&] {
        prompt = m.text(22, 19, 24);
        for (int x = 22; x < 46; ++x) attrs.push_back(m.attr(x, 19));
    });
    choose({esc});
    EXPECT_EQ(prompt, "Enter PGUP PGDN  or # : ");
    // PGUP, PGDN and # in blue, the rest red, on light grey.
    std::string colours;
    // An unexpected attribute becomes '?', so a failure shows at which character the colour went
    // wrong.
    for (uint8_t a : attrs) colours += a == 0x71 ? 'b' : a == 0x74 ? 'r' : '?';
    EXPECT_EQ(colours, "rrrrrrbbbbrbbbbrrrrrbrrr");
}

TEST_F(Chooser, EscReturnsNullWithTheScreenAsBefore) {
    song_files(30);
    std::vector<uint8_t> before = video_page();
    // Leaves from the second page with a number begun, so the restore has to cover a dialog that
    // has changed since it opened.
    EXPECT_EQ(choose({page_down, '7', esc, esc}), "(null)");
    EXPECT_EQ(video_page(), before);
    EXPECT_EQ(ui::win_info.left, 1);
    EXPECT_EQ(ui::win_info.right, 80);
    EXPECT_EQ(ui::win_info.attribute, 0x1F);
}

TEST_F(Chooser, NoSongFileSaysSoForASecond) {
    write_file("NOTASONG.TXT", {1});
    std::vector<uint8_t> before = video_page();
    std::string shown;
    double t = m.now_ms();
    m.call(t + 500, [&] { shown = m.text(16, 21, 42); });
    // With no keys at all, the chooser must return by itself when the message has had its second.
    EXPECT_EQ(choose({}), "(null)");
    EXPECT_EQ(shown, "No files were found ! Returning to editor.");
    EXPECT_NEAR(m.now_ms() - t, 1000, 1);
    EXPECT_EQ(m.text(16, 21, 47), std::string(47, ' '));
}

TEST_F(Chooser, MoreThanAHundredFilesListsTheFirstHundred) {
    song_files(105);
    std::string last_page;
    m.call(m.now_ms() + 650, [&] { last_page = listing(); });
    // Only the first three Page Downs move, to 25, 49 and 73. File 101 exists but is past the
    // limit, so it must be refused and the 100 typed after it taken.
    EXPECT_EQ(choose({page_down, page_down, page_down, page_down, page_down, '1', '0', '1', '\r',
                      '1', '0', '0', '\r'},
                     100),
              "S100.ZMB");
    // The pages reach name 96; 97 to 100 are there by number.
    EXPECT_EQ(last_page.substr(0, 20), "    73)     S073.ZMB");
    EXPECT_EQ(last_page.substr(11 * 50 + 25, 20), "    96)     S096.ZMB");
}

// ---- The LOAD command -------------------------------------------------

TEST_F(Chooser, LoadCommandLoadsThePickedSongAndRedraws) {
    write_file("A.ZMB", song_file(Settings{}));
    write_file("B.ZMB", song_file({0, 1, 2, 0, 64}, {{0, 156}, {33, 156}}));
    uint8_t during = 0;
    m.call(m.now_ms() + 150, [&] { during = m.attr(45, 23); });
    m.keys(m.now_ms() + 100, "l");
    m.keys(m.now_ms() + 200, "2\r");
    // x asks to exit and y confirms, which ends get_input so that run can return.
    m.keys(m.now_ms() + 400, "xy");
    EXPECT_EQ(m.run(editor::get_input), 0);
    // Two octaves of twelve pitch rows, plus one row above and one below them.
    EXPECT_EQ(song::grid_rows, 26);
    EXPECT_EQ(song::speed, 64);
    EXPECT_EQ(m.text(67, 2, 12), "       B.ZMB");
    EXPECT_EQ(m.text(68, 3, 8), "  64 : 1");
    EXPECT_EQ(during, 0x4F);
    // 33 Hz is row 12 of a scale from octave 1; the note is in its second cell.
    EXPECT_EQ(notes_in_grid(), (std::vector<std::pair<int, int32_t>>{{12, 1}}));
    // Markers stand where (cell + 1) is a multiple of the speed, so the first for 64 is in cell
    // 63.
    EXPECT_EQ(grid_char(0, 63), song::bar_char) << "the bar markers for speed 64";
    EXPECT_EQ(m.attr(44, 23), 0x1E);
    EXPECT_EQ(m.attr(45, 23), 0x1F);
}

TEST_F(Chooser, LoadLeftWithEscKeepsTheSongAndTheScreen) {
    write_file("A.ZMB", song_file(Settings{}));
    put_notes(12, 3, 4);
    // Draws the editor first, so that the copy taken next is a full screen to compare with.
    m.run(editor::display_screen);
    std::vector<uint8_t> before = video_page();
    m.keys(m.now_ms() + 100, "l\x1b");
    m.keys(m.now_ms() + 400, "xy");
    EXPECT_EQ(m.run(editor::get_input), 0);
    EXPECT_EQ(notes_in_grid().size(), 4u);
    // The screen as it was, but for the EXIT question on the message line.
    std::vector<uint8_t> after = video_page();
    for (int row : {20}) {
        // A screen row is 80 cells of character and attribute, 160 bytes. Row 20 counted from 0 is
        // screen row 21; it is blanked in both copies so that it cannot differ.
        std::fill(before.begin() + row * 160, before.begin() + row * 160 + 160, 0);
        std::fill(after.begin() + row * 160, after.begin() + row * 160 + 160, 0);
    }
    EXPECT_EQ(after, before);
}

TEST_F(Chooser, LoadOfAWrongFileSaysSoAndKeepsTheSong) {
    write_file("A.ZMB", {'x'});
    put_notes(12, 3, 4);
    std::string shown;
    double t = m.now_ms();
    m.keys(t + 100, "l1\r");
    // This key moves on from the first message, so the general loading error is up by the snapshot
    // at 600.
    m.key(t + 300, ' '); // at "Not a OTC sound file"
    m.call(t + 600, [&] { shown = m.text(16, 21, 23); });
    m.keys(t + 2000, "xy");
    EXPECT_EQ(m.run(editor::get_input), 0);
    EXPECT_EQ(shown, "ERROR in loading FILE !");
    EXPECT_EQ(notes_in_grid().size(), 4u);
    EXPECT_EQ(m.attr(44, 23), 0x1E);
}

} // namespace
