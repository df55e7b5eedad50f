// The playhead, follow, play from here and the loop, driven through the
// whole program with scripted keys and mouse in virtual time: what the
// display shows (the composed frame), what video memory holds, and what
// the speaker does.
#include "editor/key_entry.hpp"
#include "editor/playhead.hpp"
#include "editor/screen.hpp"
#include "host/headless.hpp"
#include "pc/mouse_driver.hpp"
#include "pc/video.hpp"
#include "playback/compiler.hpp"
#include "playback/note_stream.hpp"
#include "playback/player.hpp"
#include "song/grid.hpp"
#include "song/pitch.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using host::Headless;

constexpr double t0 = 100; // the editor is up well before this
constexpr uint8_t scan_right = 0x4D, scan_f7 = 0x41;
constexpr double tick_ms = 119 * 1000.0 / 1193182;
constexpr uint64_t tick_clocks = 119;

struct Note {
    int row, first, length;
};

void put_notes(const std::vector<Note> &notes) {
    for (const Note &n : notes)
        for (int k = n.first; k < n.first + n.length; ++k) {
            uint8_t *cell = song::screen_mem + n.row * song::row_bytes + 2 * k;
            cell[0] = song::note_char;
            cell[1] = song::note_attr;
        }
}

// The song at a speed, drawn anew on screen.
void set_up(int speed, const std::vector<Note> &notes) {
    song::speed = static_cast<int16_t>(speed);
    song::max_seconds = static_cast<int16_t>(song::row_bytes / 2 / speed);
    put_notes(notes);
    song::set_bars();
    editor::display_screen();
}

// The grid column the display shows the playhead on (its sign above the
// window), or -1. The column's note cells and empty cells must be in the
// playhead's colours.
int shown_playhead(const Headless &m) {
    host::Frame f = m.frame();
    int found = -1;
    for (int x = 16; x <= 78; ++x) {
        if (f.ch(x - 1, 4) != editor::playhead_sign) continue;
        EXPECT_EQ(found, -1) << "two playheads";
        found = song::view_col / 2 + x - 16;
        for (int y = 6; y <= 20; ++y) {
            uint8_t attr = f.attr(x - 1, y - 1);
            uint8_t want = f.ch(x - 1, y - 1) == song::note_char ? editor::playhead_note_attr
                                                                 : editor::playhead_empty_attr;
            EXPECT_EQ(attr, want) << "row " << y;
        }
    }
    return found;
}

// The speaker's changes after `from_ms`, from the first tone on: same-clock
// changes merged to the last, and repeats of the same state left out.
std::vector<Headless::SpeakerChange> changes_after(const Headless &m, double from_ms) {
    std::vector<Headless::SpeakerChange> out;
    for (const auto &c : m.speaker_log()) {
        if (c.ms() < from_ms || (out.empty() && c.divisor == 0)) continue;
        if (!out.empty() && out.back().clocks == c.clocks) out.pop_back();
        if (!out.empty() && out.back().divisor == c.divisor) continue;
        out.push_back(c);
    }
    return out;
}

bool same_pitch(const Headless::SpeakerChange &c, int row) {
    return c.divisor != 0 && std::abs(c.hz() - song::row_freq[row - 1]) < 0.5;
}

// A song of four notes in rows of their own with a long rest and a long
// note, whose lengths pass the compiler's split limit at every speed (the
// short notes stay under it even at speed 1).
std::vector<Note> split_song(int speed) {
    int d = 10000 / speed;
    int long_cells = 28000 / d + 3; // one split
    return {{5, 2, 3},
            {9, 5 + long_cells, long_cells},
            {7, 8 + 2 * long_cells, 3},
            {3, 13 + 2 * long_cells, 2}};
}

TEST(Playhead, ShowsTheColumnTheSpeakerSoundsAtEverySpeedAcrossSplits) {
    for (int speed : {1, 32, 250}) {
        SCOPED_TRACE(speed);
        const std::vector<Note> notes = split_song(speed);
        const double cell_ms = (10000 / speed) * tick_ms;
        const double play_at = t0 + 100;
        // First run: the speaker's changes, which say what is heard when.
        std::vector<Headless::SpeakerChange> heard;
        double song_ms = 0;
        {
            Headless m;
            m.call(t0, [&] { set_up(speed, notes); });
            m.mouse_cell(t0 + 10, 79, 20, 0); // the pointer off the grid
            m.key(t0 + 50, 'f');
            m.key(play_at, 'p');
            const Note &last = notes.back();
            song_ms = (last.first + last.length + 2) * cell_ms;
            m.end_at(play_at + song_ms + 500);
            ASSERT_EQ(m.run_main({"zimbral"}), Headless::still_running);
            heard = changes_after(m, play_at);
        }
        // Every note starts and ends as one change of its own.
        ASSERT_EQ(heard.size(), 2 * notes.size());
        // Second run, the same, looking at the playhead half a cell after
        // and before every change: the column the speaker says is the note's
        // first column after its start, its last before its end.
        struct Look {
            double at;
            int expected;
            int seen = -2;
        };
        std::vector<Look> looks;
        for (size_t i = 0; i < notes.size(); ++i) {
            const Note &n = notes[i];
            ASSERT_TRUE(same_pitch(heard[2 * i], n.row)) << i;
            ASSERT_EQ(heard[2 * i + 1].divisor, 0u) << i;
            looks.push_back({heard[2 * i].ms() + cell_ms / 2, n.first});
            looks.push_back({heard[2 * i + 1].ms() - cell_ms / 2, n.first + n.length - 1});
            if (i + 1 < notes.size()) {
                // In the rest after it: its first and its last column.
                looks.push_back({heard[2 * i + 1].ms() + cell_ms / 2, n.first + n.length});
                looks.push_back({heard[2 * i + 2].ms() - cell_ms / 2, notes[i + 1].first - 1});
            }
        }
        Headless m;
        m.call(t0, [&] { set_up(speed, notes); });
        m.mouse_cell(t0 + 10, 79, 20, 0);
        m.key(t0 + 50, 'f');
        m.key(play_at, 'p');
        for (Look &l : looks) m.call(l.at, [&] { l.seen = shown_playhead(m); });
        int after_end = -2;
        m.call(heard.back().ms() + 5, [&] { after_end = shown_playhead(m); });
        m.end_at(play_at + song_ms + 500);
        ASSERT_EQ(m.run_main({"zimbral"}), Headless::still_running);
        for (const Look &l : looks) EXPECT_EQ(l.seen, l.expected) << "at " << l.at - play_at;
        EXPECT_EQ(after_end, -1) << "the playhead is gone once the song has ended";
    }
}

TEST(Playhead, FollowTurnsThePageWhenThePlayheadLeavesTheView) {
    Headless m;
    m.call(t0, [] { set_up(32, {{12, 0, 200}}); });
    m.key(t0 + 50, 'f');
    std::string said;
    m.call(t0 + 60, [&] { said = m.text(16, 21, 47); });
    const double play_at = t0 + 200;
    m.key(play_at, 'p');
    // The first pair is taken up on the tick after the key and lasts a tick
    // less: column 63 begins 63 cells on, less that tick. The note loses its
    // 91st cell to the split at 28000 ticks, so column 126 is heard a cell
    // early, at 125 cells.
    const double turn = play_at + (63 * 312 - 1) * tick_ms;
    const double second_turn = play_at + 125 * 312 * tick_ms;
    struct Look {
        double at;
        int16_t view_col;
        const char *bar;
    };
    const Look looks[] = {
        {turn - 2, 0, "  0.  0"},
        {turn + 2, 126, "  1. 31"},
        {second_turn - 2, 126, "  1. 31"},
        {second_turn + 2, 252, "  3. 30"},
    };
    std::vector<int16_t> views;
    std::vector<std::string> bars;
    std::vector<int> playheads;
    for (const Look &l : looks)
        m.call(l.at, [&] {
            views.push_back(song::view_col);
            bars.push_back(m.text(45, 3, 7));
            playheads.push_back(shown_playhead(m));
        });
    m.end_at(second_turn + 1000);
    ASSERT_EQ(m.run_main({"zimbral"}), Headless::still_running);
    EXPECT_EQ(said, "FOLLOW on: the view keeps the playhead in sight");
    ASSERT_EQ(views.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(views[i], looks[i].view_col);
        EXPECT_EQ(bars[i], looks[i].bar);
        EXPECT_GE(playheads[i], views[i] / 2);
        EXPECT_LT(playheads[i], views[i] / 2 + 63);
    }
}

TEST(Playhead, FollowOffLeavesTheViewWhereItIs) {
    Headless m;
    m.call(t0, [] { set_up(250, {{12, 0, 400}}); });
    m.key(t0 + 50, 'f');
    m.key(t0 + 100, 'f');
    std::string said;
    m.call(t0 + 110, [&] { said = m.text(16, 21, 10); });
    std::string later;
    m.call(t0 + 100 + 1600, [&] { later = m.text(16, 21, 10); });
    m.key(t0 + 200, 'p');
    int16_t view = -1;
    int playhead = 0;
    m.call(t0 + 200 + 1000, [&] {
        view = song::view_col;
        playhead = shown_playhead(m);
    });
    ASSERT_EQ(m.run_main({"zimbral"}), Headless::still_running);
    EXPECT_EQ(said, "FOLLOW off");
    EXPECT_EQ(later, std::string(10, ' ')) << "the word goes after a while";
    EXPECT_EQ(view, 0);
    EXPECT_EQ(playhead, -1) << "out of the view, so not shown";
}

// The speaker's changes from `from_ms` on, as (clocks after it, divisor).
std::vector<std::pair<uint64_t, uint32_t>> log_from(const Headless &m, double from_ms) {
    std::vector<std::pair<uint64_t, uint32_t>> out;
    uint64_t base = static_cast<uint64_t>(from_ms * 1193182 / 1000);
    for (const auto &c : m.speaker_log())
        if (c.ms() >= from_ms) out.emplace_back(c.clocks - base, c.divisor);
    return out;
}

// Notes all over the first 400 columns, a long rest among them.
std::vector<Note> busy_song() {
    std::vector<Note> notes;
    for (int k = 0; k < 150; k += 3) notes.push_back({1 + (k * 7) % 30, k, 2 + k % 5});
    for (int k = 300; k < 400; k += 4) notes.push_back({1 + (k * 5) % 30, k, 3});
    return notes;
}

TEST(Playhead, SpaceFromAColumnPlaysWhatTheSongFromThatColumnPlays) {
    struct Case {
        const char *what;
        int16_t view_col;
        int x; // pointer column, 1-based; 79 is off the grid
        int from;
    } cases[] = {
        {"under the pointer", 0, 16 + 37, 37},
        {"under the pointer, the view scrolled", 200, 16 + 20, 120},
        {"pointer off the grid: the view's left column", 200, 79, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const double key_at = t0 + 300;
        std::vector<std::pair<uint64_t, uint32_t>> spaced, played;
        {
            Headless m;
            m.call(t0, [&] {
                set_up(32, busy_song());
                song::view_col = c.view_col;
                editor::display_screen();
            });
            m.mouse_cell(t0 + 100, c.x, 12, 0);
            m.key(key_at, ' ');
            m.end_at(key_at + 15000);
            ASSERT_EQ(m.run_main({"zimbral"}), Headless::still_running);
            spaced = log_from(m, key_at);
        }
        {
            Headless m;
            m.call(t0, [&] {
                // The same song with its first columns taken out.
                std::vector<Note> shifted;
                for (Note n : busy_song()) {
                    int end = n.first + n.length;
                    if (end <= c.from) continue;
                    n.first = std::max(n.first, c.from) - c.from;
                    n.length = end - c.from - n.first;
                    shifted.push_back(n);
                }
                set_up(32, shifted);
            });
            m.key(key_at, 'p');
            m.end_at(key_at + 15000);
            ASSERT_EQ(m.run_main({"zimbral"}), Headless::still_running);
            played = log_from(m, key_at);
        }
        ASSERT_GT(played.size(), 20u);
        EXPECT_EQ(spaced, played);
    }
}

TEST(Playhead, SpaceWhilePlayingStops) {
    Headless m;
    m.call(t0, [] { set_up(32, {{12, 0, 200}}); });
    m.mouse_cell(t0 + 50, 20, 12, 0);
    m.key(t0 + 100, ' ');
    const double stop_at = t0 + 600;
    m.key(stop_at, ' ');
    int shown_before = -2, shown_after = -2;
    int16_t state = -1;
    m.call(stop_at - 5, [&] { shown_before = shown_playhead(m); });
    m.call(stop_at + 5, [&] {
        shown_after = shown_playhead(m);
        state = playback::play_state;
    });
    ASSERT_EQ(m.run_main({"zimbral"}), Headless::still_running);
    EXPECT_GT(shown_before, 4);
    EXPECT_EQ(shown_after, -1);
    EXPECT_EQ(state, playback::idle);
    EXPECT_EQ(m.speaker_log().back().divisor, 0u);
    EXPECT_NEAR(m.speaker_log().back().ms(), stop_at, 1);
}

TEST(Playhead, ALoopPlaysItsStretchOverAndOverWithNoGapUntilStopped) {
    struct Case {
        const char *what;
        char stop; // the key that ends the loop
    } cases[] = {{"S", 's'}, {"Space", ' '}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Headless m;
        // Columns 10 to 39: notes at 10 to 14 and 20 to 29 and, at its end,
        // a rest of 10 columns that belongs to the loop; after it a note the
        // loop never plays.
        m.call(t0, [] { set_up(32, {{5, 10, 5}, {8, 20, 10}, {3, 40, 20}, {4, 2, 4}}); });
        m.key_extended(t0 + 100, scan_f7);
        m.mouse_cell(t0 + 300, 16 + 10, 9, 1);
        m.mouse_cell(t0 + 450, 16 + 10, 9, 0);
        std::string second_prompt;
        m.call(t0 + 550, [&] { second_prompt = m.text(16, 21, 41); });
        m.mouse_cell(t0 + 700, 16 + 40, 14, 1);
        m.mouse_cell(t0 + 850, 16 + 40, 14, 0);
        // The loop starts at the poll that finds the click, 700 to 800 ms
        // on; the stop comes in the fourth pass's second note.
        const double cell_ms = 312 * tick_ms;
        const double stop_at = t0 + 750 + (90 + 14.5) * cell_ms;
        m.key(stop_at, static_cast<uint8_t>(c.stop));
        std::vector<int> playheads;
        for (double t = t0 + 700; t < stop_at + 500; t += 5)
            m.call(t, [&] { playheads.push_back(shown_playhead(m)); });
        m.end_at(stop_at + 2000);
        ASSERT_EQ(m.run_main({"zimbral"}), Headless::still_running);
        EXPECT_EQ(second_prompt, "Mark the end of the stretch to LOOP      ");

        // From the loop's start (after the prompts' signal) on.
        double from = 0;
        for (const auto &ch : m.speaker_log())
            if (same_pitch(ch, 5) && ch.ms() > t0 + 700) {
                from = ch.ms();
                break;
            }
        ASSERT_GT(from, 0);
        std::vector<Headless::SpeakerChange> heard = changes_after(m, from - 0.01);
        // Four changes a pass: row 5 on, off, row 8 on, off; three passes,
        // then the fourth up to its second note and the silence of the stop.
        ASSERT_EQ(heard.size(), 4u * 3 + 4);
        const uint64_t period = 30 * 312 * tick_clocks;
        for (size_t i = 0; i + 5 < heard.size(); ++i) {
            SCOPED_TRACE(i);
            // The first pass is a tick short, as the first pair of every
            // stream is; the next ones are exactly the stretch.
            EXPECT_EQ(heard[i + 4].clocks - heard[i].clocks,
                      i == 0 ? period - tick_clocks : period);
            EXPECT_EQ(heard[i].divisor, heard[i + 4].divisor);
        }
        EXPECT_TRUE(same_pitch(heard[0], 5));
        EXPECT_TRUE(same_pitch(heard[2], 8));
        EXPECT_EQ(heard.back().divisor, 0u);
        EXPECT_NEAR(heard.back().ms(), stop_at, 1);
        for (const auto &ch : m.speaker_log()) EXPECT_FALSE(same_pitch(ch, 3)) << "past the end";
        // The playhead goes over columns 10 to 39 and back to 10 three
        // times, and is gone after the stop.
        int lowest = 1000, highest = -1, wraps = 0, last = -1;
        for (int p : playheads) {
            if (p < 0) continue;
            lowest = std::min(lowest, p);
            highest = std::max(highest, p);
            wraps += p < last;
            last = p;
        }
        EXPECT_EQ(lowest, 10);
        EXPECT_EQ(highest, 39);
        EXPECT_EQ(wraps, 3);
        EXPECT_EQ(playheads.back(), -1);
    }
}

TEST(Playhead, EscWhileMarkingALoopGivesUp) {
    for (bool second : {false, true}) {
        SCOPED_TRACE(second ? "at the end mark" : "at the beginning mark");
        Headless m;
        std::vector<uint8_t> grid_before;
        m.call(t0, [&] {
            set_up(32, {{5, 10, 5}});
            grid_before.assign(song::screen_mem, song::screen_mem + song::grid_bytes);
        });
        m.key_extended(t0 + 100, scan_f7);
        if (second) {
            m.mouse_cell(t0 + 300, 30, 9, 1);
            m.mouse_cell(t0 + 450, 30, 9, 0);
        }
        m.key_extended(t0 + 500, scan_right); // scrolls meanwhile
        m.key(t0 + 700, 27);
        std::string line;
        m.call(t0 + 900, [&] { line = m.text(16, 21, 41); });
        ASSERT_EQ(m.run_main({"zimbral"}), Headless::still_running);
        EXPECT_EQ(song::view_col, 2);
        EXPECT_EQ(line, std::string(41, ' '));
        EXPECT_EQ(std::memcmp(grid_before.data(), song::screen_mem, song::grid_bytes), 0)
            << "the mark is gone from the grid";
        EXPECT_NE(playback::play_state, playback::playing);
    }
}

// Video memory as the program wrote it, and the frame a display shows.
std::vector<uint8_t> video() {
    const uint8_t *page = pc::video::text_page();
    return std::vector<uint8_t>(page, page + 4000);
}
std::vector<uint16_t> shown(const Headless &m) {
    host::Frame f = m.frame();
    return std::vector<uint16_t>(f.cells, f.cells + 2000);
}

TEST(Playhead, IsOnlyShownAndTheScreenAfterTheSongIsTheScreenBefore) {
    struct Case {
        const char *what;
        bool stop; // S while it plays, or the song to its end
    } cases[] = {{"stopped", true}, {"to its end", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Headless m;
        m.call(t0, [] { set_up(32, {{12, 2, 20}, {14, 30, 10}}); });
        m.mouse_cell(t0 + 10, 79, 20, 0); // the pointer out of the way
        std::vector<uint8_t> video_before, video_during;
        std::vector<uint16_t> shown_before, shown_during, shown_after;
        m.call(t0 + 100, [&] {
            video_before = video();
            shown_before = shown(m);
        });
        m.key(t0 + 200, 'p');
        m.call(t0 + 700, [&] {
            video_during = video();
            shown_during = shown(m);
        });
        if (c.stop) m.key(t0 + 800, 's');
        m.call(t0 + 2500, [&] { shown_after = shown(m); });
        ASSERT_EQ(m.run_main({"zimbral"}), Headless::still_running);
        EXPECT_EQ(video_during, video_before) << "the playhead is never in video memory";
        EXPECT_NE(shown_during, shown_before) << "but it is shown";
        EXPECT_EQ(shown_after, shown_before);
        EXPECT_EQ(video(), video_before);
    }
}

TEST(Playhead, TheHelpAndTheAlertShowNoPlayhead) {
    Headless m;
    m.call(t0, [] { set_up(32, {{12, 0, 300}}); });
    m.mouse_cell(t0 + 10, 79, 20, 0);
    m.key(t0 + 100, 'p');
    bool help_as_written = false;
    int during_alert = -2, before_alert = -2;
    m.key(t0 + 300, 'i'); // the song plays on under the help
    m.call(t0 + 500, [&] {
        host::Frame f = m.frame();
        help_as_written = true;
        const uint8_t *page = pc::video::text_page();
        const int pointer = pc::mouse_driver::y() / 8 * 80 + pc::mouse_driver::x() / 8;
        for (int i = 0; i < 2000; ++i)
            if (i != pointer && f.cells[i] != (page[2 * i] | page[2 * i + 1] << 8))
                help_as_written = false;
    });
    m.key(t0 + 700, 27);
    m.call(t0 + 900, [&] { before_alert = shown_playhead(m); });
    m.call(t0 + 950, [] { playback::alert_user(); });
    m.call(t0 + 1000, [&] { during_alert = shown_playhead(m); });
    ASSERT_EQ(m.run_main({"zimbral"}), Headless::still_running);
    EXPECT_TRUE(help_as_written);
    EXPECT_GT(before_alert, 20) << "the song played on under the help";
    EXPECT_EQ(during_alert, -1);
}

TEST(Playhead, InKeyboardNoteEntrySpaceIsANoteAndOutsideItPlays) {
    Headless m;
    m.call(t0, [] { set_up(32, {{12, 0, 200}}); });
    m.mouse_cell(t0 + 10, 79, 20, 0);
    m.key(t0 + 100, 'k');
    m.key(t0 + 200, ' '); // a note at the cursor, no playing
    int16_t state_in_entry = -1;
    int cursor_row = 0, cursor_cell = -1;
    m.call(t0 + 300, [&] {
        state_in_entry = playback::play_state;
        cursor_row = editor::key_entry::cursor_row();
        cursor_cell = editor::key_entry::cursor_cell();
    });
    m.key(t0 + 400, 27);  // leaves the entry
    m.key(t0 + 500, ' '); // plays from here
    int playhead = -2;
    m.call(t0 + 800, [&] { playhead = shown_playhead(m); });
    ASSERT_EQ(m.run_main({"zimbral"}), Headless::still_running);
    EXPECT_EQ(state_in_entry, playback::idle);
    ASSERT_GT(cursor_row, 0);
    EXPECT_EQ(song::screen_mem[cursor_row * song::row_bytes + 2 * cursor_cell], song::note_char);
    EXPECT_GT(playhead, 5);
}

} // namespace
