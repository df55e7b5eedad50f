// Undo and redo: every kind of change to the song, undone and redone
// through the whole program, restores the grid and the settings byte for
// byte; the history stays within its memory bound; the * in the header
// tells an unsaved song.
#include "editor/command_loop.hpp"
#include "editor/history.hpp"
#include "editor/screen.hpp"
#include "files/rescue.hpp"
#include "playback/player.hpp"
#include "song/grid.hpp"
#include "song/pitch.hpp"
#include "support/editor_setup.hpp"
#include "support/files_fixture.hpp"
#include "support/testing.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using host::Headless;
using testing_support::write_file;

// Times in these tests are milliseconds on the headless machine's clock, and inputs and looks are
// queued before the run that carries them out.
constexpr double t0 = 100;
// A control key's code is its letter's place in the alphabet: R is the 18th letter, 0x12, and U
// the 21st, 0x15.
constexpr uint8_t ctrl_r = 0x12, ctrl_u = 0x15;
constexpr unsigned left_button = 1, right_button = 2;

// Everything an undo must bring back.
struct SongState {
    // The whole block of grid_bytes, not just the rows and columns in use, so a stray write
    // outside the current layout also shows up as a difference.
    std::vector<uint8_t> grid;
    std::vector<int32_t> settings;
    std::string name;
    std::vector<int16_t> freqs;

    // Copies the song's globals by value, so a snapshot stays as it was while the program goes on
    // changing them. The settings are widened into one vector, which lets a single comparison
    // cover them all; a new setting that undo must restore has to be added to that list.
    static SongState now() {
        using namespace song;
        SongState s;
        s.grid.assign(screen_mem, screen_mem + grid_bytes);
        s.settings = {grid_rows,  row_bytes,    speed,      max_seconds, top_row,
                      view_col,   view_octave,  scale_mode, scale_low,   scale_high,
                      scale_step, octave_count, song_bytes};
        s.name = file_name;
        // Takes max_pitch_rows entries whatever the scale in use, so entries beyond the current
        // rows must come back too.
        s.freqs.assign(row_freq, row_freq + max_pitch_rows);
        return s;
    }
};

// The grids are compared inside EXPECT_TRUE so that a failure gives one short line; EXPECT_EQ
// would print from the vectors themselves.
void expect_same(const SongState &a, const SongState &b, const std::string &what) {
    EXPECT_TRUE(a.grid == b.grid) << what << ": the grid differs";
    EXPECT_EQ(a.settings, b.settings) << what;
    EXPECT_EQ(a.name, b.name) << what;
    EXPECT_EQ(a.freqs, b.freqs) << what;
}

// Writes straight into the grid, with no history step and no redraw. A cell is two bytes,
// character then attribute, so cell 3 of a row starts 6 bytes into it. Nothing is range-checked:
// the caller keeps the row and cell inside the current layout.
void put_note(int row, int32_t cell) {
    uint8_t *c = song::screen_mem + row * song::row_bytes + 2 * cell;
    c[0] = song::note_char;
    c[1] = song::note_attr;
}

// Notes that differ from row to row and cell to cell.
void fill_pattern() {
    // The first and last rows are left alone. In row 1 the sum gives 3, 10, 6, 2, 9, 5, 1, 8, 4,
    // 0, 7 for cells 0 to 10, so cells 0, 3, 6 and 9 get notes. Any 11 cells in a run hold four
    // notes, and the next row has the same pattern two cells further left, so a shift by a cell or
    // a row is noticed.
    for (int r = 1; r <= song::grid_rows - 2; ++r)
        for (int32_t k = 0; k < song::row_bytes / 2; ++k)
            if ((k * 7 + r * 3) % 11 < 4) put_note(r, k);
}

// A drag along screen row y from column x0 to x1 with `buttons` held.
void drag(Headless &m, double at, int y, int x0, int x1, unsigned buttons) {
    // One mouse event per column, 2 ms apart, then the release 60 ms after the last one. A drag
    // from 20 to 60 therefore takes 80 ms and lets go at 140 ms. x0 must not be greater than x1,
    // or no button is ever pressed.
    for (int x = x0; x <= x1; ++x) m.mouse_cell(at + 2 * (x - x0), x, y, buttons);
    m.mouse_cell(at + 2 * (x1 - x0) + 60, x1, y, 0);
}

// The press and the release fall on the same cell, 30 ms apart, so clicks queued for one command
// need more room than that between them.
void click(Headless &m, double at, int x, int y) {
    m.mouse_cell(at, x, y, left_button);
    m.mouse_cell(at + 30, x, y, 0);
}

TEST(Undo, EveryKindOfStepIsUndoneAndRedoneByteForByte) {
    // `what` labels a failure, `step` is the name the undo and redo messages must show, and
    // `change` queues the input for one command, starting at the time it is given.
    struct Case {
        const char *what, *step;
        std::function<void(Headless &, double)> change; // within 4 s
    } cases[] = {
        {"a paint stroke", "PAINT",
         [](Headless &m, double at) { drag(m, at, 8, 20, 60, left_button); }},
        {"an erase stroke", "ERASE",
         [](Headless &m, double at) { drag(m, at, 9, 16, 70, right_button); }},
        {"COPY", "COPY",
         [](Headless &m, double at) {
             // The first two clicks mark the stretch from column 20 to 30, and the third gives the
             // place.
             m.key(at, 'o');
             click(m, at + 300, 20, 8);
             click(m, at + 700, 30, 8);
             click(m, at + 1100, 79, 8); // the place: column 79 paints nothing after it
         }},
        {"INSERT", "INSERT",
         [](Headless &m, double at) {
             m.key(at, 'n');
             click(m, at + 300, 20, 8);
             click(m, at + 700, 79, 8);
         }},
        {"DELETE", "DELETE",
         [](Headless &m, double at) {
             m.key(at, 'D');
             click(m, at + 300, 20, 8);
             click(m, at + 700, 79, 8);
         }},
        {"CLEAR", "CLEAR",
         [](Headless &m, double at) {
             m.key(at, 'r');
             m.key(at + 300, 'y');
         }},
        {"SCALE keeping the grid", "SCALE",
         [](Headless &m, double at) {
             // No confirming 'y' follows here, unlike in the next two cases, where the scale
             // change clears the grid.
             m.key(at, 'c');
             m.keys(at + 300, "n4\r6\r", 50);
         }},
        {"SCALE clearing the grid", "SCALE",
         [](Headless &m, double at) {
             m.key(at, 'c');
             m.keys(at + 300, "n2\r5\r", 50);
             m.key(at + 900, 'y');
         }},
        {"a user SCALE", "SCALE",
         [](Headless &m, double at) {
             m.key(at, 'c');
             m.keys(at + 300, "u100\r1000\r10\r", 50);
             m.key(at + 1300, 'y');
         }},
        {"SPEED", "SPEED",
         [](Headless &m, double at) {
             m.key(at, 'e');
             m.keys(at + 300, "77\r", 50);
         }},
        {"LOAD", "LOAD",
         [](Headless &m, double at) {
             // The list is answered with 1, the OTHER.ZMB that the loop below writes into the
             // scratch folder before the program starts.
             m.key(at, 'l');
             m.keys(at + 300, "1\r", 50);
         }},
        {"a keyboard note", "NOTE",
         [](Headless &m, double at) {
             // Esc ends key entry well before the undo key is sent, so that 'u' arrives as a
             // command.
             m.key(at, 'k');
             m.key_extended(at + 100, 0x50); // Down
             m.key(at + 200, 'w');
             m.key(at + 800, 27);
         }},
        {"a keyboard removal", "ERASE",
         [](Headless &m, double at) {
             m.key(at, 'k');
             m.key_extended(at + 100, 0x53); // Delete; cell 0 of row 10 holds a note
             m.key(at + 800, 27);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::ScratchDir dir;
        // Written for every case, though LOAD is the one that reads it. Its settings and notes
        // differ from the pattern's, so loading it alters both grid and settings.
        write_file("OTHER.ZMB",
                   files_testing::song_file({0, 2, 4, 0, 50}, {{0, 400}, {78, 600}, {131, 200}}));
        Headless m;
        SongState before, after, undone, redone;
        std::string undo_message, redo_message;
        // Runs inside the started program, because the pattern depends on the grid size that
        // start-up sets. These direct writes are no history step, so the change under test is the
        // first one to undo. The redraw is needed because the grid was written without the screen
        // being told.
        m.call(t0, [] {
            fill_pattern();
            // The pattern leaves this cell empty (10 * 3 % 11 is 8, not below 4), and the keyboard
            // removal needs a note there to delete.
            put_note(10, 0);
            std::strcpy(song::file_name, "MINE.ZMB");
            editor::display_screen();
        });
        m.call(t0 + 50, [&] { before = SongState::now(); });
        // The change starts at 200 ms and is taken as finished at 4200 ms. Undo follows at 4210
        // and is looked at 490 ms later; redo goes in at 4710 and is looked at at 5200. A case
        // that needs more than 4 s would be caught half done.
        const double changed_at = t0 + 100, done_at = changed_at + 4000;
        c.change(m, changed_at);
        m.call(done_at, [&] { after = SongState::now(); });
        m.key(done_at + 10, 'u');
        m.call(done_at + 500, [&] {
            undone = SongState::now();
            undo_message = m.text(16, 21, 20);
        });
        m.key(done_at + 510, ctrl_r);
        m.call(done_at + 1000, [&] {
            redone = SongState::now();
            redo_message = m.text(16, 21, 20);
        });
        // No exit keys are queued, so the run stops with the program still up. Its screen and song
        // can then be examined below.
        ASSERT_EQ(m.run_main({"zimbral"}), Headless::still_running);

        // Guards against an empty pass: if the command had done nothing, undo and redo would
        // trivially match. One differing part is enough, as SPEED has no need to touch the grid.
        EXPECT_FALSE(after.grid == before.grid && after.settings == before.settings &&
                     after.name == before.name)
            << "the change changed nothing";
        expect_same(undone, before, "undone");
        expect_same(redone, after, "redone");
        // Twenty columns were read: "UNDO " takes 5, and the name is padded to 15, as PAINT is
        // with 10 blanks. The padding proves that a longer message before it was wiped. A step
        // name over 15 characters would make the subtraction wrap around.
        EXPECT_EQ(undo_message,
                  std::string("UNDO ") + c.step + std::string(15 - std::strlen(c.step), ' '));
        EXPECT_EQ(redo_message,
                  std::string("REDO ") + c.step + std::string(15 - std::strlen(c.step), ' '));
        // What shows is what the grid holds.
        for (int x = 16; x <= 78; ++x)
            for (int y = 6; y <= 20; ++y) {
                // Screen row 6 shows grid row top_row, and column 16 shows the cell at byte
                // view_col, which is already a byte offset and so is not doubled. Screen cell (20,
                // 8) is thus row top_row + 2, byte view_col + 8. Only characters are compared, not
                // attributes.
                const uint8_t *g = song::screen_mem + (song::top_row + y - 6) * song::row_bytes +
                                   song::view_col + 2 * (x - 16);
                ASSERT_EQ(m.ch(x, y), g[0]) << x << "," << y;
            }
    }
}

TEST(Undo, StepsGoBackInOrderAndANewChangeDropsTheRedoSteps) {
    Headless m;
    // Starts at a value no count can have, so a look that never ran cannot pass for zero redo
    // steps.
    int after_new_change_redo = -1;
    SongState start, one, two, three;
    m.call(t0, [&] { start = SongState::now(); });
    drag(m, t0 + 100, 8, 20, 30, left_button);
    m.call(t0 + 400, [&] { one = SongState::now(); });
    drag(m, t0 + 500, 9, 20, 30, left_button);
    m.call(t0 + 800, [&] { two = SongState::now(); });
    m.key(t0 + 900, 'u');
    // Checked while the program runs, since the next key changes the song again.
    m.call(t0 + 1000, [&] { expect_same(SongState::now(), one, "one undo"); });
    m.key(t0 + 1100, ctrl_u); // the other undo key
    m.call(t0 + 1200, [&] { expect_same(SongState::now(), start, "two undos"); });
    m.key(t0 + 1300, ctrl_r);
    m.call(t0 + 1400, [&] { expect_same(SongState::now(), one, "one redo"); });
    // A new change: the second stroke can no longer be redone.
    drag(m, t0 + 1500, 12, 40, 45, left_button);
    m.call(t0 + 1800, [&] {
        three = SongState::now();
        after_new_change_redo = static_cast<int>(editor::history::redo_steps());
    });
    m.key(t0 + 1900, ctrl_r);
    std::string nothing;
    m.call(t0 + 2000, [&] { nothing = m.text(16, 21, 15); });
    ASSERT_EQ(m.run_main({"zimbral"}), Headless::still_running);

    EXPECT_EQ(after_new_change_redo, 0);
    expect_same(SongState::now(), three, "a redo with nothing to redo");
    EXPECT_EQ(nothing, "Nothing to REDO");
    // The first stroke, which was redone, and the new one on row 12; the undone stroke on row 9 is
    // gone from the history.
    EXPECT_EQ(editor::history::undo_steps(), 2u);
}

TEST(Undo, NothingToUndoAlertsAndSaysSo) {
    Headless m;
    m.key(t0, 'U');
    std::string shown;
    m.call(t0 + 100, [&] { shown = m.text(16, 21, 20); });
    ASSERT_EQ(m.run_main({"zimbral"}), Headless::still_running);
    EXPECT_EQ(shown, "Nothing to UNDO     ");
    bool alert = false;
    // The speaker's pitch comes from a whole-number divisor, so 585 Hz is not met exactly: 1193182
    // / 585 gives 2039, which sounds at about 585.2 Hz. Hence the margin of 2 Hz.
    for (const auto &c : m.speaker_log()) alert |= std::abs(c.hz() - 585) < 2;
    EXPECT_TRUE(alert);
}

TEST(Undo, ACommandLeftWithoutAChangeIsNoStep) {
    Headless m;
    // The one real change, which shows that steps are being counted at all; the final count of 1
    // is this stroke.
    drag(m, t0, 8, 20, 30, left_button);
    m.key(t0 + 300, 'r'); // CLEAR, answered no
    m.key(t0 + 500, 'n');
    m.key(t0 + 700, 'd'); // DELETE, given up
    m.key(t0 + 900, 27);
    m.key(t0 + 1100, 'e'); // SPEED, refused
    m.keys(t0 + 1300, "0\r", 50);
    // Dismisses the refusal, so that the scroll keys after it reach the editor.
    m.key(t0 + 1500, ' ');
    m.key_extended(t0 + 1700, 0x4D); // scrolling is no change to the song
    m.key_extended(t0 + 1800, 0x47);
    ASSERT_EQ(m.run_main({"zimbral"}), Headless::still_running);
    EXPECT_EQ(editor::history::undo_steps(), 1u);
}

// ---- The memory bound ----

struct History : testing_support::EditorTest {
    // The history is shared by the whole process, so steps left by an earlier test would count
    // toward the totals and the byte bound here. The base fixture is set up first.
    void SetUp() override {
        EditorTest::SetUp();
        editor::history::reset();
    }
    // One CLEAR as the command makes it, as one step.
    void clear_step() {
        // The writes stand between begin_step and end_step so that grid, name and bars go back
        // together in one undo. Making them before begin_step would put them outside the step.
        m.run([] {
            editor::history::begin_step("CLEAR");
            song::clear_mus_mem();
            std::strcpy(song::file_name, "NEW");
            song::set_bars();
            editor::history::end_step();
        });
    }
    // The whole 300,000-byte block filled by `cell_of` (marker rows too),
    // as a step of its own.
    void fill(const std::function<uint16_t(int32_t)> &cell_of) {
        // Each value holds a cell's character in its low byte and its attribute in the high byte.
        // `cell_of` is called once per cell in rising order, 150,000 times, so a seeded generator
        // yields the same grid on every run.
        editor::history::begin_step("LOAD");
        for (int32_t k = 0; k < song::grid_bytes / 2; ++k) {
            uint16_t v = cell_of(k);
            song::screen_mem[2 * k] = static_cast<uint8_t>(v);
            song::screen_mem[2 * k + 1] = static_cast<uint8_t>(v >> 8);
        }
        editor::history::end_step();
    }
};

TEST_F(History, TwoHundredClearsOfAFullGridStayWithinTheBound) {
    const uint16_t note = song::note_char | song::note_attr << 8;
    const uint16_t empty = song::empty_char | song::empty_attr << 8;
    std::mt19937 random(13);
    struct Case {
        const char *what;
        std::function<uint16_t(int32_t)> cell_of;
        // Room for 200 pairs of a fill and a CLEAR: 1,000 bytes a pair when all cells are alike,
        // 20,000 when they vary. Kept whole, a single grid would take 300,000.
        size_t bound; // bytes the 200 steps may take
    } cases[] = {
        {"every cell a note", [&](int32_t) { return note; }, 200 * 1000},
        {"notes and empty cells by turns", [&](int32_t k) { return k % 2 ? note : empty; },
         200 * 20000},
        {"notes at random", [&](int32_t) { return random() % 3 ? empty : note; }, 200 * 20000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        editor::history::reset();
        std::vector<uint8_t> first;
        for (int i = 0; i < 200; ++i) {
            fill(c.cell_of);
            if (i == 0) first = grid_copy();
            clear_step();
        }
        EXPECT_EQ(editor::history::undo_steps(), 400u) << "the fills are steps too";
        // The allowance of one more grid leaves room for a single unpacked copy on top of the
        // packed steps.
        EXPECT_LE(editor::history::bytes_held(), c.bound + song::grid_bytes);
        EXPECT_LE(editor::history::bytes_held(), editor::history::max_bytes);
        // Of the 400 steps, 399 are undone. That takes back the first CLEAR but leaves the first
        // fill standing, so the grid must equal the copy made right after that fill. One more undo
        // would remove the fill too.
        for (int i = 0; i < 399; ++i) m.run([] { editor::history::undo(); });
        EXPECT_TRUE(grid_copy() == first) << "the oldest step is undone exactly";
    }
}

TEST_F(History, GridsThatDoNotPackDropTheOldestStepsFirst) {
    // Every cell another value: nothing packs, each step keeps 300 KB.
    std::mt19937 random(7);
    // Keeps a copy of each of the 80 grids, because which of them the history will still reach is
    // known only after the loop.
    std::vector<std::vector<uint8_t>> grids;
    for (int i = 0; i < 80; ++i) {
        fill([&](int32_t) { return static_cast<uint16_t>(random()); });
        grids.push_back(grid_copy());
        clear_step();
        ASSERT_LE(editor::history::bytes_held(), editor::history::max_bytes);
    }
    // Steps: a fill and a CLEAR for each grid; the newest are kept.
    const size_t kept = editor::history::undo_steps();
    // Below 160 shows that steps really were dropped; at least 80 shows that the bound does not
    // throw away more than it must by a wide margin.
    EXPECT_LT(kept, 160u);
    EXPECT_GE(kept, 80u);
    // Steps run fill 0, CLEAR 0, fill 1, CLEAR 1 and so on to CLEAR 79. With 101 kept, the oldest
    // is a CLEAR, number 80 - 51 = 29. With 100 kept, the oldest is fill 30, and CLEAR 30 comes
    // right after it.
    const size_t oldest_clear = 80 - (kept + 1) / 2;
    // An odd count begins with a CLEAR, so everything kept is undone. An even count begins with a
    // fill, which must stay for now, or the grid it made would be gone before the comparison.
    for (size_t i = 0; i < (kept % 2 ? kept : kept - 1); ++i)
        m.run([] { editor::history::undo(); });
    EXPECT_TRUE(grid_copy() == grids[oldest_clear]) << "the oldest CLEAR kept, undone";
    if (kept % 2 == 0) m.run([] { editor::history::undo(); });
    // With the history used up, undo reports a null name instead of a step.
    EXPECT_EQ(editor::history::undo().name, nullptr);
}

// ---- The unsaved-song marker ----

struct Marker : files_testing::Editor {
    // Columns 67 to 79 of the header: twelve for a right-aligned name and one more. A short name
    // moves one column left to make room for its star, while a twelve-character name has its star
    // in column 79.
    std::string field() const { return m.text(67, 2, 13); }
};

TEST_F(Marker, AStarFollowsTheFirstChangeUntilTheNextSave) {
    // The editor as start-up leaves it: the song is kept as it is.
    m.run([] {
        // Makes the present song the one later states are compared with, so it has to come before
        // the header is drawn.
        files::remember_kept_song();
        editor::display_screen();
    });
    EXPECT_EQ(field(), "         NEW ");
    EXPECT_EQ(m.attr(79, 2), 0x1F);

    std::vector<std::pair<std::string, std::string>> seen;
    auto look = [&](double at, const char *when) {
        // `when` is captured by value because the look runs long after this call has returned;
        // `seen` outlives the run and can be held by reference.
        m.call(at, [this, &seen, when] { seen.emplace_back(when, field()); });
    };
    // Queued times are absolute and the first run has already moved the clock, so the rest are
    // counted from here.
    const double s = m.now_ms();
    drag(m, s + 10, 8, 20, 25, left_button);
    // The drag's last move is at s + 20 and its release at s + 80, so this look falls while the
    // button is still down.
    look(s + 40, "while painting");
    look(s + 300, "painted");
    m.key(s + 400, 'a');
    m.keys(s + 500, "tune\r");
    look(s + 1500, "saved");
    drag(m, s + 1600, 9, 20, 25, left_button);
    look(s + 1900, "painted again");
    m.key(s + 2000, 'e');
    m.keys(s + 2300, "64\r");
    look(s + 2900, "speed changed");
    // Undoing the speed leaves the stroke painted after the save, so the star stays. The next undo
    // reaches the saved state and the star goes: it follows the song's content, not the mere fact
    // that something was changed.
    m.key(s + 3000, 'u');
    look(s + 3100, "speed undone");
    m.key(s + 3200, 'u');
    look(s + 3300, "stroke undone");
    m.key(s + 3400, ctrl_r);
    look(s + 3500, "stroke redone");
    m.keys(s + 3600, "xy");
    EXPECT_EQ(m.run(editor::get_input), 0);

    std::vector<std::pair<std::string, std::string>> expected = {
        {"while painting", "        NEW* "}, {"painted", "        NEW* "},
        {"saved", "    TUNE.ZMB "},          {"painted again", "   TUNE.ZMB* "},
        {"speed changed", "   TUNE.ZMB* "},  {"speed undone", "   TUNE.ZMB* "},
        {"stroke undone", "    TUNE.ZMB "},  {"stroke redone", "   TUNE.ZMB* "},
    };
    EXPECT_EQ(seen, expected);
}

TEST_F(Marker, AClearedSongIsChangedButLeavesNothingToRescue) {
    m.run([] {
        std::strcpy(song::file_name, "MINE.ZMB");
        put_notes(5, 0, 3);
        // Kept after the notes are in, so undoing the CLEAR leads back to exactly this state and
        // the star disappears.
        files::remember_kept_song(); // as loaded
        editor::display_screen();
    });
    EXPECT_EQ(field(), "    MINE.ZMB ");
    m.keys(m.now_ms() + 100, "ry");
    std::string cleared;
    // Starts as true so that the check below fails if the look never ran.
    bool unsaved = true;
    m.call(m.now_ms() + 1500, [&] {
        cleared = field();
        unsaved = files::song_unsaved();
    });
    m.key(m.now_ms() + 1600, 'u');
    std::string undone;
    m.call(m.now_ms() + 1800, [&] { undone = field(); });
    m.keys(m.now_ms() + 2000, "xy");
    EXPECT_EQ(m.run(editor::get_input), 0);
    EXPECT_EQ(cleared, "        NEW* ") << "the file on disk still holds the notes";
    EXPECT_FALSE(unsaved) << "an empty grid is nothing to rescue";
    EXPECT_EQ(undone, "    MINE.ZMB ");
}

// The header's * is worked out again only when a writer of the grid says
// so: after each kind of write it agrees with the rescue's own judgement,
// which always looks at the whole grid.
TEST_F(Marker, EveryWriterOfTheGridMovesTheStar) {
    m.run([] {
        std::strcpy(song::file_name, "MINE.ZMB");
        files::remember_kept_song();
        editor::display_screen();
    });
    // The header field and the rescue's answer are taken at the same moment, since comparing them
    // later would judge another state.
    struct Look {
        std::string when, field;
        bool unsaved;
    };
    std::vector<Look> seen;
    auto look = [&](double at, const char *when) {
        m.call(at, [this, &seen, when] { seen.push_back({when, field(), files::song_unsaved()}); });
    };
    const double s = m.now_ms();
    m.key(s + 10, 'K'); // a note by key entry: 's' puts C# in the cursor's column
    m.key(s + 100, 's');
    look(s + 200, "key entry's note");
    // Esc leaves key entry, where letters such as 's' put notes, so that the next 'u' is the undo
    // command.
    m.key(s + 300, 27);
    m.key(s + 400, 'u');
    look(s + 500, "undone");
    m.key(s + 600, 0x12); // Ctrl-R
    look(s + 700, "redone");
    m.key_extended(s + 800, 0x4D); // Right: the view moves, the song does not
    look(s + 900, "scrolled");
    m.keys(s + 1000, "xy");
    EXPECT_EQ(m.run(editor::get_input), 0);
    // Stops the test before the indexing below if a look is missing.
    ASSERT_EQ(seen.size(), 4u);
    for (const Look &l : seen) {
        SCOPED_TRACE(l.when);
        // Two truth values are compared: the star must show exactly when the rescue calls the song
        // unsaved. The fixed fields after the loop are still needed, as both could be wrong in the
        // same way.
        EXPECT_EQ(l.field == "   MINE.ZMB* ", l.unsaved);
    }
    EXPECT_EQ(seen[0].field, "   MINE.ZMB* ");
    EXPECT_EQ(seen[1].field, "    MINE.ZMB ");
    EXPECT_EQ(seen[2].field, "   MINE.ZMB* ");
    EXPECT_EQ(seen[3].field, "   MINE.ZMB* ");
}

TEST_F(Marker, AFullNameHasItsStarInTheColumnAfterTheField) {
    m.run([] {
        std::strcpy(song::file_name, "ABCDEFGH.ZMB");
        files::remember_kept_song();
        put_notes(5, 0, 3);
        editor::display_screen();
    });
    EXPECT_EQ(field(), "ABCDEFGH.ZMB*");
    EXPECT_EQ(m.text(60, 2, 7), "File : ");
    // The name gets shorter and the star has to go, so column 79 must be blanked again in the
    // header's own colour, and column 80 must not have been written.
    m.run([] {
        std::strcpy(song::file_name, "NEW");
        files::remember_kept_song();
        editor::display_screen();
    });
    EXPECT_EQ(field(), "         NEW ");
    EXPECT_EQ(m.attr(79, 2), 0x1F);
    EXPECT_EQ(m.ch(80, 2), m.ch(80, 3)) << "the frame untouched";
}

TEST_F(Marker, UndoingALoadBringsBackThePreviousSongAndWhatWasKept) {
    write_file("OTHER.ZMB", files_testing::song_file({0, 3, 5, 0, 32}, {{131, 936}}));
    m.run([] {
        std::strcpy(song::file_name, "MINE.ZMB");
        // Kept before the notes are added, so the star is already showing when LOAD comes.
        files::remember_kept_song();
        put_notes(5, 0, 3); // changed since MINE.ZMB was kept
        editor::display_screen();
    });
    EXPECT_EQ(field(), "   MINE.ZMB* ");
    m.key(m.now_ms() + 100, 'l');
    m.keys(m.now_ms() + 400, "1\r");
    std::string loaded;
    m.call(m.now_ms() + 1500, [&] { loaded = field(); });
    // Undo must bring back the song and also what it is compared with. If OTHER.ZMB stayed the
    // kept song, or MINE.ZMB with its notes were taken as kept, the star would no longer tell of
    // the three added notes.
    m.key(m.now_ms() + 1600, 'u');
    std::string undone;
    m.call(m.now_ms() + 1700, [&] { undone = field(); });
    m.key(m.now_ms() + 1800, ctrl_r);
    m.keys(m.now_ms() + 2000, "xy");
    EXPECT_EQ(m.run(editor::get_input), 0);
    EXPECT_EQ(loaded, "   OTHER.ZMB ");
    EXPECT_EQ(undone, "   MINE.ZMB* ");
    // The redo makes OTHER.ZMB the kept song once more, so it shows without a star, just as after
    // the load.
    EXPECT_EQ(field(), "   OTHER.ZMB ");
    EXPECT_FALSE(files::song_unsaved()) << "the rescue agrees";
}

} // namespace
