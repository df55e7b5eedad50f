// COPY, INSERT and DELETE driven with mouse clicks and keys, checked on the
// grid (every pitch row against a model of the command) and on the screen.
#include "editor/block.hpp"
#include "pc/conio.hpp"
#include "pc/mouse_driver.hpp"
#include "support/editor_setup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using testing_support::EditorTest;
using Bytes = std::vector<uint8_t>;

// Which view a case is clicked in.
enum View { at_start, at_end };

// The window shows 63 cells, columns 16 to 78, at two bytes a cell. That is 126 bytes, so at_end
// puts the row's last cell in column 78.
int32_t view_for(View v) {
    return v == at_start ? 0 : song::row_bytes - 126;
}
// The offset a click in screen column x marks.
int32_t offset_of(View v, int x) {
    // At the start view column 30 gives (30 - 16) * 2 = 28. At the end view column 79 gives
    // exactly row_bytes, the offset just past the last cell.
    return view_for(v) + (x - 16) * 2;
}

// Takes a length in bytes, not cells: 30 bytes make 15 character and attribute pairs, and 0 makes
// nothing.
Bytes empties(int32_t bytes) {
    Bytes b;
    for (int32_t i = 0; i < bytes; i += 2) {
        b.push_back(song::empty_char);
        b.push_back(song::empty_attr);
    }
    return b;
}

// The range is half open, so equal offsets give an empty slice and neighbouring slices join
// without overlap.
Bytes slice(const Bytes &row, int32_t from, int32_t to) {
    return Bytes(row.begin() + from, row.begin() + to);
}

// Drops whatever a command pushed past the row's end. The callers only pass rows that are at least
// row_bytes long, so the resize does not pad.
Bytes cut(Bytes row) {
    row.resize(static_cast<size_t>(song::row_bytes));
    return row;
}

Bytes join(const std::vector<Bytes> &parts) {
    Bytes all;
    for (const auto &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// What each command makes of one row.
Bytes copied(const Bytes &row, int32_t begin, int32_t end, int32_t place) {
    // The two marks may come in either order; the model treats them as the same block.
    if (end < begin) std::swap(begin, end);
    // All three slices come from the untouched row, so opening the room does not shift the block
    // being copied. With begin 28, end 48 and place 88, the 20 bytes land at 88 to 107 and the old
    // byte 88 moves to 108.
    return cut(
        join({slice(row, 0, place), slice(row, begin, end), slice(row, place, song::row_bytes)}));
}
Bytes inserted(const Bytes &row, int32_t begin, int32_t end) {
    if (end < begin) std::swap(begin, end);
    // The old contents from begin onwards move right by the length of the gap, and the same number
    // of bytes falls off the end.
    return cut(
        join({slice(row, 0, begin), empties(end - begin), slice(row, begin, song::row_bytes)}));
}
Bytes deleted(const Bytes &row, int32_t begin, int32_t end) {
    if (end < begin) std::swap(begin, end);
    // Needs no cut: the bytes removed and the empties added at the end are equal in number, so the
    // row keeps its length.
    return join({slice(row, 0, begin), slice(row, end, song::row_bytes), empties(end - begin)});
}

// Fixture for the block commands: each test starts with a filled grid already drawn. The usual
// path is to work out the wanted grid, set up the clicks and keys, run the command, then compare
// both the grid and the screen.
struct Block : EditorTest {
    void SetUp() override {
        EditorTest::SetUp();
        fill_pattern();
        m.run([] { editor::display_screen(); });
    }

    // Every pitch row as `change` makes it, the marker rows and the bytes
    // past the last row as they were.
    template <class Change> Bytes expected(Change change) const {
        // Reads the live grid, so this must be called before the command runs. Starting from a
        // full copy keeps everything the loop does not overwrite.
        Bytes grid = grid_copy();
        for (int r = 1; r <= song::grid_rows - 2; ++r) {
            Bytes row = change(row_copy(r));
            // Relies on change returning exactly row_bytes bytes; a longer row would spill into
            // the next pitch row.
            std::copy(row.begin(), row.end(), grid.begin() + r * song::row_bytes);
        }
        return grid;
    }

    // Setting view_col alone leaves the old picture on screen, so the redraw belongs to the change
    // of view.
    void set_view(View v) {
        song::view_col = static_cast<int16_t>(view_for(v));
        m.run([] { editor::display_screen(); });
    }

    // The window shows the grid as it stands now.
    void expect_window_shows_grid() const {
        for (int y = 6; y <= 20; ++y)
            for (int x = 16; x <= 78; ++x) {
                const uint8_t *c = cell(song::top_row + y - 6, song::view_col + (x - 16) * 2);
                ASSERT_EQ(m.ch(x, y), c[0]) << x << "," << y;
                ASSERT_EQ(m.attr(x, y), c[1]) << x << "," << y;
            }
    }

    // The menu entry back in the recorded colours, its hot letter yellow.
    void expect_menu_restored(int from, int to, int hot) const {
        for (int x = from; x <= to; ++x)
            EXPECT_EQ(m.attr(x, 24), x == hot ? 0x1E : 0x1F) << "column " << x;
        EXPECT_EQ(pc::mouse_driver::visibility(), 0) << "pointer shown";
    }

    // 63 is the full width of the window, so leftovers from the longest prompt or refusal are
    // caught too.
    bool message_line_blank() const { return m.text(16, 21, 63) == std::string(63, ' '); }
};

// Checks the attribute byte at one offset in every pitch row, since a mark is a vertical line
// through the grid and not just the cell clicked.
void expect_marked(int32_t offset, bool marked) {
    for (int r = 1; r <= song::grid_rows - 2; ++r)
        ASSERT_EQ(EditorTest::cell(r, offset)[1] == song::marked_attr, marked) << "row " << r;
}

// Runs COPY against the model for each order and position of the three marks. The end view cases
// reach the row's limit: with marks at 20, 50 and 70 the block is 60 bytes, but only 18 remain
// after the place, so the rest is cut.
TEST_F(Block, CopyOpensRoomAndPastesInEveryPitchRow) {
    struct Case {
        const char *what;
        View view;
        int begin, end, place; // screen columns
    } cases[] = {
        {"empty block", at_start, 30, 30, 40},
        {"place on the beginning", at_start, 30, 40, 30},
        {"place on the end", at_start, 30, 40, 40},
        {"place before the block", at_start, 30, 40, 20},
        {"place after the block", at_start, 30, 40, 60},
        {"end left of the beginning", at_start, 40, 30, 60},
        {"copy cut at the row's end", at_end, 20, 50, 70},
        {"block pushed off the row by its own room", at_end, 60, 79, 20},
        {"place at the row's very end", at_end, 20, 30, 79},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        set_view(c.view);
        int32_t begin = offset_of(c.view, c.begin), end = offset_of(c.view, c.end),
                place = offset_of(c.view, c.place);
        // Worked out anew for each case from the grid as it stands, before the command changes it.
        Bytes want = expected([&](const Bytes &row) { return copied(row, begin, end, place); });
        // The three clicks are on different screen lines, yet the wanted change is the same in
        // every pitch row: only the column of a click counts.
        click(at(100), c.begin, 8);
        click(at(300), c.end, 12);
        click(at(500), c.place, 20);
        ASSERT_TRUE(run(editor::copy_block));
        ASSERT_TRUE(grid_copy() == want);
        expect_window_shows_grid();
        expect_menu_restored(36, 39, 37);
    }
}

TEST_F(Block, MarksShowInEveryPitchRowAndTheRowsEndOnItsLastCell) {
    set_view(at_end);
    Bytes before = grid_copy();
    std::string prompt;
    click(at(100), 40, 7);
    m.call(at(200), [&] { expect_marked(offset_of(at_end, 40), true); });
    click(at(300), 79, 20); // one cell past the view's last: the row's end
    m.call(at(400), [&] {
        // The click at column 79 means offset row_bytes, which has no cell of its own, so its mark
        // is shown on the cell before it.
        expect_marked(song::row_bytes - 2, true);
        // Reads 39 columns, more than the prompt's words fill, so the blanks expected after them
        // also prove that no older text is left there.
        prompt = m.text(16, 21, 39);
    });
    m.key(at(600), 27);
    ASSERT_TRUE(run(editor::copy_block));
    EXPECT_EQ(prompt, "Mark the place to put this copy        ");
    EXPECT_TRUE(grid_copy() == before) << "Esc removes both marks";
}

TEST_F(Block, CopyShowsItsMarksAndLeavesThePlaceUnmarked) {
    Bytes before = grid_copy();
    int32_t begin = offset_of(at_start, 30), end = offset_of(at_start, 40);
    // The flags start false, so the test also fails if the callback that should set them never
    // runs.
    bool marks_then = false, place_unmarked = false;
    std::string first_prompt;
    m.call(at(50), [&] { first_prompt = m.text(16, 21, 38); });
    click(at(100), 30, 7);
    click(at(300), 40, 20);
    m.call(at(400), [&] {
        expect_marked(begin, true);
        expect_marked(end, true);
        marks_then = m.attr(30, 6) == 0x04 && m.attr(40, 20) == 0x04 && m.attr(30, 5) != 0x04;
    });
    // The place is clicked inside the block: refused, nothing changes.
    click(at(500), 35, 10);
    std::string refusal;
    uint8_t menu_attr = 0;
    m.call(at(1000), [&] {
        refusal = m.text(16, 21, 45);
        menu_attr = m.attr(38, 24);
        // Column 35 is offset 38, inside the block from 28 to 48. The refused place must not be
        // left with a mark on it.
        place_unmarked = cell(1, offset_of(at_start, 35))[1] != song::marked_attr;
    });
    ASSERT_TRUE(run(editor::copy_block));
    EXPECT_EQ(first_prompt, "Mark the begining of the block to copy");
    EXPECT_TRUE(marks_then);
    EXPECT_TRUE(place_unmarked);
    EXPECT_EQ(refusal, "Blocks may NOT be copied with in themselves !");
    EXPECT_EQ(menu_attr, 0x4F) << "COPY highlighted while it runs";
    EXPECT_TRUE(grid_copy() == before);
    EXPECT_TRUE(message_line_blank()) << "the redraw wipes the refusal";
    expect_menu_restored(36, 39, 37);
    EXPECT_TRUE(alert_heard());
}

TEST_F(Block, EscInEachWaitOfACopyLeavesTheGridAsItWas) {
    struct Case {
        // Picks which wait the Esc falls into: 0 for the beginning, 1 for the end, 2 for the
        // place.
        int marks_before_esc;
        int blanks;           // the run of blanks the exit leaves
        uint8_t message_attr; // yellow blanks, or the redrawn marker row
    } cases[] = {{0, 46, 0x1E}, {1, 43, 0x1F}, {2, 41, 0x1E}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.marks_before_esc);
        Bytes before = grid_copy();
        if (c.marks_before_esc >= 1) click(at(100), 30, 9);
        if (c.marks_before_esc >= 2) click(at(300), 40, 9);
        m.key(at(500), 27);
        ASSERT_TRUE(run(editor::copy_block));
        EXPECT_TRUE(grid_copy() == before);
        EXPECT_TRUE(message_line_blank());
        EXPECT_EQ(m.attr(16, 21), c.message_attr);
        // Together with the check above this samples the first and last cell of the run: 46 blanks
        // from column 16 end at column 61.
        EXPECT_EQ(m.attr(16 + c.blanks - 1, 21), c.message_attr);
        expect_menu_restored(36, 39, 37);
        expect_window_shows_grid();
    }
}

TEST_F(Block, AClickOnTheViewsTopLineSetsNoMark) {
    int32_t begin = offset_of(at_start, 30), end = offset_of(at_start, 40),
            place = offset_of(at_start, 60);
    // Had the click at column 20 counted, the marks would be 20, 30 and 40, and the block 8 to 28
    // would be pasted at 48 instead of 28 to 48 at 88.
    Bytes want = expected([&](const Bytes &row) { return copied(row, begin, end, place); });
    click(at(100), 20, 6); // ignored
    click(at(300), 30, 7);
    click(at(500), 40, 7);
    click(at(700), 50, 6); // ignored
    click(at(900), 60, 7);
    ASSERT_TRUE(run(editor::copy_block));
    EXPECT_TRUE(grid_copy() == want);
}

TEST_F(Block, ArrowKeysScrollWithinTheirLimitsWhileAMarkIsAwaited) {
    // One cell, two bytes, from the left limit and one row from the top one, so the second press
    // of each key has to be stopped.
    song::view_col = 2;
    song::top_row = 2;
    m.run([] { editor::display_screen(); });
    int16_t cols[3] = {}, rows[3] = {}, octaves[3] = {};
    auto snap = [&](int i) {
        // Captures i by value, because snap has returned by the time the callback runs; the arrays
        // are captured by reference.
        return [&, i] {
            cols[i] = song::view_col;
            rows[i] = song::top_row;
            octaves[i] = song::view_octave;
        };
    };
    // Left twice and Up twice run into 0 and 1; 'q', Enter and F1 are ignored.
    m.key_extended(at(100), 0x4B);
    m.key_extended(at(200), 0x4B);
    m.key_extended(at(300), 0x48);
    m.key_extended(at(400), 0x48);
    m.keys(at(500), "q\r");
    m.key_extended(at(700), 0x3B);
    m.call(at(800), snap(0));
    // Down from 21 runs into 22; Right from the end stays at the end.
    m.call(at(850), [] {
        // Moved from inside the wait, so that a single call of wait_for_mark is tested at both
        // ends of its limits.
        song::top_row = 21;
        song::view_col = static_cast<int16_t>(song::row_bytes - 128);
    });
    m.key_extended(at(900), 0x50);
    m.key_extended(at(1000), 0x50);
    m.key_extended(at(1100), 0x4D);
    m.key_extended(at(1200), 0x4D);
    m.call(at(1300), snap(1));
    m.key(at(1400), 27);
    // Starts as a value other than mark_cancelled, so the check below cannot pass unless the call
    // really returned it.
    int result = editor::mark_cancelled + 1;
    ASSERT_TRUE(run([&] { result = editor::wait_for_mark(); }));
    EXPECT_EQ(result, editor::mark_cancelled);
    EXPECT_EQ(cols[0], 0);
    EXPECT_EQ(rows[0], 1);
    EXPECT_EQ(octaves[0], 3);
    EXPECT_EQ(cols[1], song::row_bytes - 126);
    EXPECT_EQ(rows[1], 22);
    // Integer division: row 22 gives 1 + 3 = 4, while row 1 above gives 0 + 3 = 3.
    EXPECT_EQ(octaves[1], 22 / 12 + 3);
    expect_window_shows_grid();
}

// INSERT and DELETE share one table because both take two marks. Each shape appears for both:
// empty, ordinary, reversed, and reaching the row's end.
TEST_F(Block, InsertAndDeleteMoveEveryPitchRow) {
    enum Command { insert, remove };
    struct Case {
        const char *what;
        Command command;
        View view;
        int begin, end;
    } cases[] = {
        {"insert nothing", insert, at_start, 30, 30},
        {"insert", insert, at_start, 30, 45},
        {"insert, end left of the beginning", insert, at_start, 45, 30},
        {"insert up to the row's end", insert, at_end, 30, 79},
        {"delete nothing", remove, at_start, 30, 30},
        {"delete", remove, at_start, 30, 45},
        {"delete, end left of the beginning", remove, at_start, 45, 30},
        {"delete up to the row's end", remove, at_end, 30, 79},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        set_view(c.view);
        int32_t begin = offset_of(c.view, c.begin), end = offset_of(c.view, c.end);
        Bytes want = expected([&](const Bytes &row) {
            return c.command == insert ? inserted(row, begin, end) : deleted(row, begin, end);
        });
        click(at(100), c.begin, 10);
        click(at(300), c.end, 15);
        ASSERT_TRUE(run(c.command == insert ? editor::insert_block : editor::delete_block));
        ASSERT_TRUE(grid_copy() == want);
        expect_window_shows_grid();
        // The two menu entries are in different columns, and the hot letter is INSERT's second
        // column, 42, but DELETE's first, 48.
        if (c.command == insert)
            expect_menu_restored(41, 46, 42);
        else
            expect_menu_restored(48, 53, 48);
        EXPECT_TRUE(message_line_blank());
    }
}

TEST_F(Block, InsertToTheRowsEndEmptiesEverythingFromTheBeginning) {
    set_view(at_end);
    int32_t begin = offset_of(at_end, 30);
    click(at(100), 30, 10);
    click(at(300), 79, 10);
    ASSERT_TRUE(run(editor::insert_block));
    for (int r = 1; r <= song::grid_rows - 2; ++r) {
        Bytes row = row_copy(r);
        // Checked directly and not through the model: from column 30 to the row's end is 98 bytes,
        // so 49 empty cells must be all that is left there.
        ASSERT_TRUE(slice(row, begin, song::row_bytes) == empties(song::row_bytes - begin)) << r;
    }
}

TEST_F(Block, DeleteThenInsertGivesTheSongBackWithTheStretchEmpty) {
    int32_t begin = offset_of(at_start, 25), end = offset_of(at_start, 50);
    Bytes before = grid_copy();
    click(at(100), 25, 12);
    click(at(300), 50, 12);
    ASSERT_TRUE(run(editor::delete_block));
    click(at(100), 25, 12);
    click(at(300), 50, 12);
    ASSERT_TRUE(run(editor::insert_block));
    Bytes want = before;
    // Columns 25 and 50 are offsets 18 and 68. DELETE brings 50 empty bytes in at the row's end
    // and INSERT pushes the same 50 off again, so only 18 to 67 differ from the start.
    Bytes hole = empties(end - begin);
    for (int r = 1; r <= song::grid_rows - 2; ++r)
        std::copy(hole.begin(), hole.end(), want.begin() + r * song::row_bytes + begin);
    EXPECT_TRUE(grid_copy() == want);
}

TEST_F(Block, InsertAndDeletePromptAndLeaveOnEsc) {
    struct Case {
        bool insert;
        int marks_before_esc;
        const char *first, *second;
    } cases[] = {
        {true, 0, "Mark the begining of the space to INSERT", ""},
        {true, 1, "Mark the begining of the space to INSERT",
         "Mark end of the space to INSERT      "},
        {false, 0, "Mark the begining of the block to DELETE", ""},
        {false, 1, "Mark the begining of the block to DELETE",
         "Mark end of the block to DELETE      "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.first);
        SCOPED_TRACE(c.marks_before_esc);
        Bytes before = grid_copy();
        std::string first, second;
        bool marked = false, highlighted = false;
        m.call(at(50), [&] {
            first = m.text(16, 21, 40);
            // Columns 43 and 50 lie inside the INSERT and DELETE entries, sampled while the
            // command waits for its first mark.
            highlighted = m.attr(c.insert ? 43 : 50, 24) == 0x4F;
        });
        if (c.marks_before_esc) {
            click(at(100), 30, 9);
            m.call(at(300), [&] {
                // Reads 37 columns; the six blanks expected at the end show that the longer first
                // prompt has been overwritten there.
                second = m.text(16, 21, 37);
                marked = m.attr(30, 6) == 0x04 && m.attr(30, 20) == 0x04;
            });
        }
        m.key(at(500), 27);
        ASSERT_TRUE(run(c.insert ? editor::insert_block : editor::delete_block));
        EXPECT_EQ(first, c.first);
        EXPECT_TRUE(highlighted);
        // Without a first mark the second prompt never comes up, so there is nothing to compare.
        if (c.marks_before_esc) {
            EXPECT_EQ(second, c.second);
            EXPECT_TRUE(marked);
        }
        EXPECT_TRUE(grid_copy() == before);
        EXPECT_TRUE(message_line_blank());
        EXPECT_EQ(m.attr(16, 21), 0x1E) << "the blanks come last, in yellow";
        if (c.insert)
            expect_menu_restored(41, 46, 42);
        else
            expect_menu_restored(48, 53, 48);
    }
}

} // namespace
