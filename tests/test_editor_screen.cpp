// The editor screen as the program draws it at start and redraws it.
#include "editor/screen.hpp"
#include "pc/conio.hpp"
#include "pc/mouse_driver.hpp"
#include "pc/video.hpp"
#include "song/grid.hpp"
#include "song/pitch.hpp"
#include "support/testing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

namespace {

using host::Headless;

constexpr uint8_t white = 0x1F, yellow = 0x1E;

void expect_text(const Headless &m, int x, int y, const std::string &text, uint8_t attribute) {
    EXPECT_EQ(m.text(x, y, static_cast<int>(text.size())), text) << "at (" << x << ", " << y << ")";
    for (size_t i = 0; i < text.size(); ++i)
        EXPECT_EQ(m.attr(x + static_cast<int>(i), y), attribute)
            << "at (" << x + i << ", " << y << ")";
}

// The label column, columns 2 to 12 of one screen row.
std::string label(const Headless &m, int y) {
    return m.text(2, y, 11);
}

// A redraw from a state set up by hand, once the editor is up.
void redraw_at(Headless &m, double ms, std::function<void()> change) {
    m.call(ms, [change] {
        change();
        editor::display_screen();
    });
}

// The window's geometry, at its corners and one cell past them, and the
// way back from a grid cell to the screen, at the start of the song and
// with the view at its right end.
TEST(EditorScreen, TheGridWindowsCellsAndTheGridCellsTheyShow) {
    struct Corner {
        int x, y;
        bool inside;
    };
    for (Corner c : {Corner{16, 6, true},
                     {78, 6, true},
                     {16, 20, true},
                     {78, 20, true},
                     {15, 6, false},
                     {79, 6, false},
                     {16, 5, false},
                     {16, 21, false},
                     {79, 20, false}})
        EXPECT_EQ(editor::in_grid_window(c.x, c.y), c.inside) << c.x << ", " << c.y;

    song::grid_rows = 38;
    song::row_bytes = 7894;
    for (int16_t view_col : {int16_t{0}, int16_t{7894 - 126}}) {
        song::view_col = view_col;
        song::top_row = 22;
        EXPECT_EQ(editor::last_top_row(), 22);
        EXPECT_EQ(editor::grid_row_at(6), 22);
        EXPECT_EQ(editor::grid_row_at(20), 36) << "the last pitch row";
        EXPECT_EQ(editor::screen_row_of(36), 20);
        EXPECT_EQ(editor::grid_offset_at(16), view_col);
        EXPECT_EQ(editor::grid_offset_at(78), view_col + 124);
        EXPECT_EQ(editor::screen_column_of(view_col / 2), 16);
        EXPECT_EQ(editor::screen_column_of(view_col / 2 + 62), 78);
        EXPECT_FALSE(editor::in_grid_window(editor::screen_column_of(view_col / 2 + 63), 6));
    }
    EXPECT_EQ(song::row_bytes - 2, editor::grid_offset_at(78)) << "the row's last cell in view";
}

TEST(EditorScreen, DefaultSongHeaderFrameAndMenuBar) {
    Headless m;
    ASSERT_EQ(m.run_main({"zimbral"}), Headless::still_running);

    expect_text(m, 2, 2, "Ortolan Toneworks Consortium's", white);
    expect_text(m, 32, 2, "      ZIMBRAL", yellow);
    expect_text(m, 60, 2, "File : ", white);
    expect_text(m, 67, 2, "         NEW", yellow);
    expect_text(m, 2, 3, "Max Length: ", white);
    expect_text(m, 14, 3, " 123 sec", yellow);
    expect_text(m, 30, 3, "Bar location : ", white);
    expect_text(m, 45, 3, "  0.  0", yellow);
    expect_text(m, 60, 3, "Speed = ", white);
    expect_text(m, 68, 3, "  32 : 1", yellow);

    // The frame: corners, separators and the label column's line.
    EXPECT_EQ(m.ch(1, 1), 213);
    EXPECT_EQ(m.ch(80, 1), 184);
    EXPECT_EQ(m.ch(1, 25), 192);
    EXPECT_EQ(m.ch(80, 25), 217);
    EXPECT_EQ(m.ch(1, 4), 198);
    EXPECT_EQ(m.ch(80, 22), 181);
    EXPECT_EQ(m.ch(14, 4), 209);
    EXPECT_EQ(m.ch(14, 13), 179);
    EXPECT_EQ(m.ch(14, 22), 207);
    EXPECT_EQ(m.attr(1, 1), white);

    // The menu bar: every word white on blue but its hot letter, yellow.
    EXPECT_EQ(m.text(20, 23, 38), "INSTRUCTIONS PLAY  STOP LOAD SAVE EXIT");
    EXPECT_EQ(m.text(19, 24, 41), "SCALE SPEED GOTO COPY INSERT DELETE CLEAR");
    const int hot23[] = {20, 33, 39, 44, 50, 55}, hot24[] = {20, 27, 31, 37, 42, 48, 59};
    for (int x = 19; x <= 60; ++x) {
        bool hot = std::find(std::begin(hot23), std::end(hot23), x) != std::end(hot23);
        EXPECT_EQ(m.attr(x, 23), hot ? yellow : white) << "row 23, column " << x;
        hot = std::find(std::begin(hot24), std::end(hot24), x) != std::end(hot24);
        EXPECT_EQ(m.attr(x, 24), hot ? yellow : white) << "row 24, column " << x;
    }

    // The window: the top marker row with the first bar's marker on cell 31,
    // empty pitch rows, the blank bottom marker row.
    for (int x = 16; x <= 78; ++x) {
        bool bar = x == 16 + 31;
        EXPECT_EQ(m.ch(x, 5), bar ? song::bar_char : song::blank_char) << x;
        EXPECT_EQ(m.attr(x, 5), bar ? song::bar_attr : song::blank_attr) << x;
        for (int y = 6; y <= 20; ++y) {
            EXPECT_EQ(m.ch(x, y), song::empty_char);
            EXPECT_EQ(m.attr(x, y), song::empty_attr);
        }
        EXPECT_EQ(m.ch(x, 21), ' ');
        EXPECT_EQ(m.attr(x, 21), white);
    }
    EXPECT_EQ(m.ch(15, 10), ' ');
    EXPECT_EQ(m.ch(79, 10), ' ');

    // The mouse cursor shows, the text cursor does not.
    EXPECT_TRUE(pc::mouse_driver::cursor_visible());
    EXPECT_EQ(pc::video::cursor().shape, pc::video::CursorShape::none);
}

TEST(EditorScreen, NoteScaleLabelsFromTheDefaultTopRow) {
    Headless m;
    ASSERT_EQ(m.run_main({"zimbral"}), Headless::still_running);
    // Grid rows 10 to 24 from screen row 6 down.
    const std::string blank(9, ' ');
    const std::string expected[15] = {
        blank + "A#", "Octive 3 B ", "Octive 4 C ", blank + "C#",  blank + "D ",
        blank + "D#", blank + "E ",  blank + "F ",  blank + "F#",  blank + "G ",
        blank + "G#", blank + "A ",  blank + "A#",  "Octive 4 B ", "Octive 5 C ",
    };
    for (int k = 0; k < 15; ++k) {
        EXPECT_EQ(label(m, 6 + k), expected[k]) << "row " << 6 + k;
        EXPECT_EQ(m.attr(2, 6 + k), yellow);
        EXPECT_EQ(m.attr(11, 6 + k), yellow);
    }
}

TEST(EditorScreen, TopRowOneStartsWithCSharpAndFirstOctaveLabelOnRow16) {
    Headless m;
    redraw_at(m, 100, [] {
        song::top_row = 1;
        song::view_octave = 1 / 12 + song::scale_low;
    });
    ASSERT_EQ(m.run_main({"zimbral"}), Headless::still_running);
    EXPECT_EQ(label(m, 6), "         C#");
    for (int y = 7; y <= 15; ++y) EXPECT_EQ(m.text(2, y, 9), std::string(9, ' ')) << y;
    EXPECT_EQ(label(m, 16), "Octive 3 B ");
    EXPECT_EQ(label(m, 17), "Octive 4 C ");
}

TEST(EditorScreen, UserScaleLabelsAreTheRowFrequenciesInFiveColumns) {
    Headless m;
    redraw_at(m, 100, [] {
        song::scale_mode = 2;
        song::scale_low = 7;
        song::scale_step = 1000;
        song::set_sound_values();
    });
    ASSERT_EQ(m.run_main({"zimbral"}), Headless::still_running);
    // Grid rows 10 to 24: 7 + 9000 Hz up to 7 + 23000 Hz.
    for (int k = 0; k < 15; ++k) {
        char text[16];
        std::snprintf(text, sizeof text, "%5i Hz", 7 + (9 + k) * 1000);
        EXPECT_EQ(m.text(2, 6 + k, 8), text);
        EXPECT_EQ(m.attr(2, 6 + k), yellow);
    }
    EXPECT_EQ(m.text(2, 6, 8), " 9007 Hz");
    EXPECT_EQ(m.text(2, 7, 8), "10007 Hz");
}

TEST(EditorScreen, RedrawWipesTheMessageLineAndShowsTheRowEnds) {
    Headless m;
    m.call(100, [] {
        pc::conio::gotoxy(16, 21);
        pc::conio::cprintf("Clear song!  are you sure ?( Y or N ) ");
    });
    std::string before;
    m.call(110, [&] { before = m.text(16, 21, 11); });
    // The window at the end of the rows: the last cell of every row shows in
    // column 78, and the header follows the position.
    redraw_at(m, 120, [] {
        song::view_col = static_cast<int16_t>(song::row_bytes - editor::window_bytes);
        uint8_t *last = song::screen_mem + 12 * song::row_bytes + song::row_bytes - 2;
        last[0] = song::note_char;
        last[1] = song::note_attr;
    });
    ASSERT_EQ(m.run_main({"zimbral"}), Headless::still_running);
    EXPECT_EQ(before, "Clear song!");
    for (int x = 16; x <= 78; ++x) {
        EXPECT_EQ(m.ch(x, 21), ' ') << x;
        EXPECT_EQ(m.attr(x, 21), white) << x;
    }
    EXPECT_EQ(m.ch(78, 8), song::note_char);
    EXPECT_EQ(m.attr(78, 8), song::note_attr);
    EXPECT_EQ(m.ch(77, 8), song::empty_char);
    // Cell 3,946 is the row's last, a blank marker cell; 3,935 the last bar's.
    EXPECT_EQ(m.ch(78, 5), song::blank_char);
    EXPECT_EQ(m.ch(78 - 11, 5), song::bar_char);
    // Cell 3,884 at the left edge: bar 121, cell 12 of it.
    EXPECT_EQ(m.text(45, 3, 7), "121. 12");
}

} // namespace
