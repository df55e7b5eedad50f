// Note entry from the keyboard, through the whole program: the cell cursor
// shown over the page (never in video memory), the piano rows' pitches, the
// view following the cursor, and the menu letters kept from their commands.
#include "editor/history.hpp"
#include "editor/key_entry.hpp"
#include "song/grid.hpp"
#include "song/pitch.hpp"
#include "support/testing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using host::Headless;

constexpr double t0 = 100;
constexpr uint8_t scan_up = 0x48, scan_down = 0x50, scan_left = 0x4B, scan_right = 0x4D;
constexpr uint8_t scan_delete = 0x53, scan_home = 0x47;
const std::string mode_line = "KEYBOARD NOTES   Esc or K to leave";

bool note(int row, int cell) {
    return song::screen_mem[row * song::row_bytes + 2 * cell] == song::note_char;
}

int notes_in_grid() {
    int n = 0;
    for (int r = 1; r <= song::grid_rows - 2; ++r)
        for (int k = 0; k < song::row_bytes / 2; ++k) n += note(r, k);
    return n;
}

// The tones sounded after `from_ms`, in Hz, alert tones left out.
std::vector<int> tones(const Headless &m, double from_ms) {
    std::vector<int> heard;
    for (const auto &c : m.speaker_log())
        if (c.ms() >= from_ms && c.divisor && std::abs(c.hz() - 585) > 2 &&
            std::abs(c.hz() - 645) > 2)
            heard.push_back(static_cast<int>(std::lround(c.hz())));
    return heard;
}

bool alert_heard(const Headless &m, double from_ms) {
    for (const auto &c : m.speaker_log())
        if (c.ms() >= from_ms && std::abs(c.hz() - 585) < 2) return true;
    return false;
}

TEST(KeyEntry, TheCursorIsShownOverThePageAndTheModeSaysHowToLeave) {
    Headless m;
    m.call(t0, [] {
        song::view_col = 40;
        song::top_row = 12;
        song::view_octave = 4;
    });
    m.key(t0 + 10, 'K');
    uint8_t shown = 0, in_memory = 0, shown_after_right = 0;
    std::string line;
    m.call(t0 + 100, [&] {
        shown = m.shown_attr(16, 6);
        in_memory = m.attr(16, 6);
        line = m.text(45, 21, 34);
    });
    m.key_extended(t0 + 200, scan_right);
    m.call(t0 + 300, [&] { shown_after_right = m.shown_attr(17, 6); });
    m.key(t0 + 400, 27); // leaves the mode; does not ask to EXIT
    ASSERT_EQ(m.run_main({"zimbral"}), Headless::still_running);

    EXPECT_EQ(shown, 0x70);
    EXPECT_EQ(in_memory, song::empty_attr) << "never written into video memory";
    EXPECT_EQ(line, mode_line);
    EXPECT_EQ(shown_after_right, 0x70);
    EXPECT_EQ(editor::key_entry::cursor_row(), 12);
    EXPECT_EQ(editor::key_entry::cursor_cell(), 21);
    EXPECT_FALSE(editor::key_entry::active());
    EXPECT_EQ(m.shown_attr(17, 6), song::empty_attr);
    EXPECT_EQ(m.text(16, 21, 63), std::string(63, ' ')) << "nor the mode's line, nor EXIT";
}

TEST(KeyEntry, PianoKeysPutTheirPitchInTheCursorsColumnAndStepRight) {
    // The default scale: octaves 3 to 5, pitch rows 1 (C#) to 36 (C); row
    // 12 n is a C. The cursor starts on row 10, the window's top row.
    struct Case {
        int downs; // cursor moves down from row 10 first
        char key;
        int row; // the note's row; 0 for none
    } cases[] = {
        {0, 's', 1},
        {0, 'm', 11},
        {0, 'q', 12},
        {0, 'u', 23},
        {0, 'z', 0},
        {2, 'z', 12},
        {2, 'm', 23},
        {2, 'q', 24},
        {2, '7', 34},
        {2, 'u', 35},
        {3, 'C', 16}, // a menu letter: a
                      // note, in either
                      // case
        {14, 'z', 24},
        {14, 'q', 36},
        {14, 'w', 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(1, c.key) + " on row " + std::to_string(10 + c.downs));
        Headless m;
        m.key(t0, 'k');
        for (int i = 0; i < c.downs; ++i) m.key_extended(t0 + 10 + 10 * i, scan_down);
        const double key_at = t0 + 500;
        m.key(key_at, static_cast<uint8_t>(c.key));
        ASSERT_EQ(m.run_main({"zimbral"}), Headless::still_running);

        EXPECT_EQ(editor::key_entry::cursor_row(), 10 + c.downs) << "the row stays";
        if (c.row == 0) {
            EXPECT_EQ(notes_in_grid(), 0);
            EXPECT_EQ(editor::key_entry::cursor_cell(), 0);
            EXPECT_TRUE(alert_heard(m, key_at));
            continue;
        }
        EXPECT_TRUE(note(c.row, 0));
        EXPECT_EQ(notes_in_grid(), 1);
        EXPECT_EQ(editor::key_entry::cursor_cell(), 1);
        EXPECT_EQ(tones(m, key_at), std::vector<int>{song::row_freq[c.row - 1]});
        EXPECT_TRUE(editor::key_entry::active()) << "no command ran";
        // The cursor in sight, and the note too as far as the window allows.
        const int cursor = 10 + c.downs;
        EXPECT_TRUE(cursor >= song::top_row && cursor <= song::top_row + 14);
        if (std::abs(c.row - cursor) <= 14) {
            EXPECT_TRUE(c.row >= song::top_row && c.row <= song::top_row + 14);
        }
    }
}

// A keystroke that says where its key lies (a window's) is a piano key by
// its place, whatever its layout types there; K leaves by its character
// only from a place that is no piano key.
TEST(KeyEntry, KeysWithTheirPlaceAreThePianoByPlace) {
    struct Case {
        const char *layout;
        uint8_t ch, scan;
        int row; // on row 12: the octave's C is row 12; 0 for no note
        bool stays = true;
    } cases[] = {
        {"AZERTY, the key at US Z", 'w', 0x2C, 12},
        {"AZERTY, the key at US W", 'z', 0x11, 26},
        {"AZERTY, the key at US M", ',', 0x32, 23},
        {"AZERTY, the key at US 2", 0x82, 0x03, 25},
        {"AZERTY, the m beside L", 'm', 0x27, 0},
        {"QWERTZ, the key at US Z", 'y', 0x2C, 12},
        {"QWERTZ, the key at US Y", 'z', 0x15, 33},
        {"Dvorak, the key at US V", 'k', 0x2F, 17},
        {"Dvorak, the key at US T", 'y', 0x14, 31},
        {"K at its own place", 'k', 0x25, 0, false},
        {"Esc", 27, 0x01, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.layout);
        Headless m;
        m.key(t0, 'k');
        for (int i = 0; i < 2; ++i) m.key_extended(t0 + 10 + 10 * i, scan_down);
        const double key_at = t0 + 500;
        m.key_at_place(key_at, c.ch, c.scan);
        ASSERT_EQ(m.run_main({"zimbral"}), Headless::still_running);
        EXPECT_EQ(editor::key_entry::active(), c.stays);
        EXPECT_EQ(notes_in_grid(), c.row ? 1 : 0);
        if (c.row) {
            EXPECT_TRUE(note(c.row, 0));
            EXPECT_EQ(tones(m, key_at), std::vector<int>{song::row_freq[c.row - 1]});
        } else if (c.stays) {
            EXPECT_TRUE(alert_heard(m, key_at));
        }
    }
}

TEST(KeyEntry, InAUserScaleThePianoRowsFollowTheRowsInOrder) {
    struct Case {
        int downs;
        char key;
        int row;
    } cases[] = {{0, 'z', 1}, {0, 's', 2}, {0, 'u', 24}, {3, 'z', 13}, {3, 'x', 15}, {3, 'q', 25}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(1, c.key) + " on row " + std::to_string(10 + c.downs));
        Headless m;
        m.call(t0, [] {
            song::scale_mode = 2;
            song::scale_low = 100;
            song::scale_step = 10;
            song::set_sound_values();
        });
        m.key(t0 + 10, 'k');
        for (int i = 0; i < c.downs; ++i) m.key_extended(t0 + 20 + 10 * i, scan_down);
        m.key(t0 + 500, static_cast<uint8_t>(c.key));
        ASSERT_EQ(m.run_main({"zimbral"}), Headless::still_running);
        EXPECT_TRUE(note(c.row, 0));
        EXPECT_EQ(notes_in_grid(), 1);
        EXPECT_EQ(tones(m, t0 + 500), std::vector<int>{100 + 10 * (c.row - 1)});
    }
}

TEST(KeyEntry, TheViewScrollsWhenTheCursorReachesAnEdge) {
    struct Case {
        const char *what;
        std::vector<uint8_t> scans;
        int16_t view_col, top_row;
        int row, cell;
        int x, y; // where the cursor shows
    } cases[] = {
        {"right within the window", std::vector<uint8_t>(62, scan_right), 0, 10, 10, 62, 78, 6},
        {"right past it", std::vector<uint8_t>(65, scan_right), 6, 10, 10, 65, 78, 6},
        {"left at the song's start", {scan_left, scan_left}, 0, 10, 10, 0, 16, 6},
        {"down past the window", std::vector<uint8_t>(16, scan_down), 0, 12, 26, 0, 16, 20},
        {"down to the last row", std::vector<uint8_t>(40, scan_down), 0, 22, 36, 0, 16, 20},
        {"up to the first row", std::vector<uint8_t>(12, scan_up), 0, 1, 1, 0, 16, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Headless m;
        m.key(t0, 'k');
        for (size_t i = 0; i < c.scans.size(); ++i) m.key_extended(t0 + 10 + 5 * i, c.scans[i]);
        ASSERT_EQ(m.run_main({"zimbral"}), Headless::still_running);
        EXPECT_EQ(song::view_col, c.view_col);
        EXPECT_EQ(song::top_row, c.top_row);
        EXPECT_EQ(song::view_octave, song::top_row / 12 + song::scale_low);
        EXPECT_EQ(editor::key_entry::cursor_row(), c.row);
        EXPECT_EQ(editor::key_entry::cursor_cell(), c.cell);
        EXPECT_EQ(m.shown_attr(c.x, c.y), 0x70);
        EXPECT_EQ(m.text(45, 21, 34), mode_line) << "the line stays after a redraw";
    }
}

TEST(KeyEntry, PianoKeysAtTheRightEdgeScrollTheView) {
    Headless m;
    m.key(t0, 'k');
    m.keys(t0 + 10, std::string(70, 'q'), 20);
    ASSERT_EQ(m.run_main({"zimbral"}), Headless::still_running);
    for (int k = 0; k < 70; ++k) ASSERT_TRUE(note(12, k)) << k;
    EXPECT_EQ(editor::key_entry::cursor_cell(), 70);
    EXPECT_EQ(song::view_col, 2 * (70 - 62));
    EXPECT_EQ(editor::history::undo_steps(), 70u) << "one step a key";
}

TEST(KeyEntry, SpaceTogglesDeleteRemovesAndTheMenuLettersStayNotes) {
    Headless m;
    m.key(t0, 'k');
    m.key(t0 + 10, ' ');
    bool put = false, removed = false;
    m.call(t0 + 50, [&] { put = note(10, 0); });
    m.key(t0 + 60, ' ');
    m.call(t0 + 100, [&] { removed = !note(10, 0); });
    m.key(t0 + 110, ' ');
    m.key_extended(t0 + 150, scan_delete);
    // Every menu letter: never its command (EXIT, LOAD, CLEAR, ... would
    // ask or wait). u is the B above: a note, not an undo.
    m.keys(t0 + 200, "iplasxcegondru", 300);
    m.key(t0 + 5000, 0x15); // Ctrl-U undoes the u
    std::string line;
    m.call(t0 + 5100, [&] { line = m.text(16, 21, 20); });
    // The mouse still paints, and Home still goes to the start.
    m.mouse_cell(t0 + 5200, 40, 15, 1);
    m.mouse_cell(t0 + 5300, 40, 15, 0);
    m.key_extended(t0 + 5400, scan_home);
    ASSERT_EQ(m.run_main({"zimbral"}), Headless::still_running);

    EXPECT_TRUE(put);
    EXPECT_TRUE(removed);
    EXPECT_FALSE(note(10, 0)) << "Delete";
    EXPECT_TRUE(editor::key_entry::active());
    EXPECT_EQ(line, "UNDO NOTE           ");
    // The piano letters among them (s x c e g n d r u) stepped right from
    // cell 0, each a note of its row (the view following them); the others
    // only alerted.
    std::vector<std::pair<int, int>> expected = {{1, 0}, {2, 1}, {4, 2}, {16, 3},
                                                 {6, 4}, {9, 5}, {3, 6}, {17, 7}};
    expected.emplace_back(song::top_row + 15 - 6, 24); // the mouse's, on screen row 15
    std::vector<std::pair<int, int>> found;
    for (int r = 1; r <= song::grid_rows - 2; ++r)
        for (int k = 0; k < 30; ++k)
            if (note(r, k)) found.emplace_back(r, k);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    EXPECT_EQ(editor::key_entry::cursor_cell(), 9);
    EXPECT_EQ(song::view_col, 0);
}

} // namespace
