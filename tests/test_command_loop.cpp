// The editor command loop, driven through the whole program with scripted
// keys and mouse, seen on the screen, in the grid and on the speaker.
#include "editor/screen.hpp"
#include "pc/mouse_driver.hpp"
#include "pc/video.hpp"
#include "playback/compiler.hpp"
#include "playback/note_stream.hpp"
#include "playback/player.hpp"
#include "song/grid.hpp"
#include "song/pitch.hpp"
#include "support/testing.hpp"
#include "ui/keys.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using host::Headless;

constexpr double t0 = 100; // the editor is up well before this
constexpr uint8_t scan_up = 0x48, scan_down = 0x50, scan_left = 0x4B, scan_right = 0x4D;
constexpr uint8_t scan_f1 = 0x3B;
constexpr unsigned left_button = 1, right_button = 2;

const uint8_t *grid_cell(int row, int cell) {
    return song::screen_mem + row * song::row_bytes + 2 * cell;
}

int notes_in_grid() {
    int n = 0;
    for (int r = 1; r <= song::grid_rows - 2; ++r)
        for (int k = 0; k < song::row_bytes / 2; ++k) n += grid_cell(r, k)[0] == song::note_char;
    return n;
}

bool is_note(const Headless &m, int x, int y) {
    return m.ch(x, y) == song::note_char && m.attr(x, y) == song::note_attr;
}
bool is_empty(const Headless &m, int x, int y) {
    return m.ch(x, y) == song::empty_char && m.attr(x, y) == song::empty_attr;
}

TEST(CommandLoop, ScrollingStopsAtBothEndsOfTheRowsAndTheRows) {
    struct Case {
        const char *what;
        int16_t *variable;
        int16_t start;
        uint8_t scan;
        int presses;
        int16_t expected;
    } cases[] = {
        {"right to the end of the rows", &song::view_col, 7764, scan_right, 3, 7768},
        {"left to the start", &song::view_col, 4, scan_left, 3, 0},
        {"up to the first pitch row", &song::top_row, 3, scan_up, 3, 1},
        {"down to the last window", &song::top_row, 20, scan_down, 3, 22},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Headless m;
        m.call(t0, [&] {
            *c.variable = c.start;
            song::view_octave = static_cast<int16_t>(song::top_row / 12 + song::scale_low);
        });
        for (int i = 0; i < c.presses; ++i) m.key_extended(t0 + 10 + 100 * i, c.scan);
        ASSERT_EQ(m.run_main({"zimbral"}), Headless::still_running);
        EXPECT_EQ(*c.variable, c.expected);
        EXPECT_EQ(song::view_octave, song::top_row / 12 + song::scale_low);
    }
}

TEST(CommandLoop, ScrollsShowAtOnceOnTheScreen) {
    Headless m;
    m.call(t0, [] {
        song::view_col = 7764;
        song::top_row = 20;
        uint8_t *last = song::screen_mem + 36 * song::row_bytes + song::row_bytes - 2;
        last[0] = song::note_char;
        last[1] = song::note_attr;
    });
    m.key_extended(t0 + 10, scan_right);
    m.key_extended(t0 + 20, scan_right);
    m.key_extended(t0 + 30, scan_right);
    m.key_extended(t0 + 40, scan_down);
    m.key_extended(t0 + 50, scan_down);
    int16_t col_after_first = 0;
    m.call(t0 + 11, [&] { col_after_first = song::view_col; });
    ASSERT_EQ(m.run_main({"zimbral"}), Headless::still_running);
    EXPECT_EQ(col_after_first, 7766) << "the key was carried out as it came";
    // The last pitch row, grid row 36 (a "C ", 36 / 12 + 3), on screen row
    // 20; its last cell in column 78.
    EXPECT_EQ(m.text(2, 20, 11), "Octive 6 C ");
    EXPECT_TRUE(is_note(m, 78, 20));
    EXPECT_TRUE(is_empty(m, 77, 20));
}

TEST(CommandLoop, UpFromRow12To11SetsTheOctaveBack) {
    Headless m;
    m.call(t0, [] {
        song::top_row = 12;
        song::view_octave = 4;
    });
    m.key_extended(t0 + 10, scan_up);
    ASSERT_EQ(m.run_main({"zimbral"}), Headless::still_running);
    EXPECT_EQ(song::top_row, 11);
    EXPECT_EQ(song::view_octave, 3);
    EXPECT_EQ(m.text(2, 6, 11), "Octive 3 B ");
    EXPECT_EQ(m.text(2, 7, 11), "Octive 4 C ");
}

TEST(CommandLoop, LeftButtonPaintsRightButtonErasesInScreenAndGrid) {
    Headless m;
    // Two cells to the right, so that screen column 16 shows cell 2.
    m.key_extended(t0, scan_right);
    m.key_extended(t0 + 10, scan_right);
    // A click in the window's first cell.
    m.mouse_cell(t0 + 100, 16, 6, left_button);
    m.mouse_cell(t0 + 160, 16, 6, 0);
    // A fast drag along screen row 8, a report every millisecond.
    for (int x = 20; x <= 78; ++x) m.mouse_cell(t0 + 200 + (x - 20), x, 8, left_button);
    m.mouse_cell(t0 + 300, 78, 8, 0);
    // The right button drags back over part of it.
    for (int x = 30; x <= 39; ++x) m.mouse_cell(t0 + 400 + (x - 30), x, 8, right_button);
    m.mouse_cell(t0 + 500, 39, 8, 0);
    // Both buttons: the cell ends empty.
    m.mouse_cell(t0 + 600, 50, 8, left_button | right_button);
    m.mouse_cell(t0 + 700, 50, 8, 0);
    ASSERT_EQ(m.run_main({"zimbral"}), Headless::still_running);

    EXPECT_TRUE(is_note(m, 16, 6));
    EXPECT_EQ(grid_cell(10, 2)[0], song::note_char);
    EXPECT_EQ(grid_cell(10, 2)[1], song::note_attr);
    for (int x = 20; x <= 78; ++x) {
        bool erased = (x >= 30 && x <= 39) || x == 50;
        const uint8_t *g = grid_cell(12, 2 + x - 16);
        EXPECT_EQ(erased ? is_empty(m, x, 8) : is_note(m, x, 8), true) << "column " << x;
        EXPECT_EQ(g[0], erased ? song::empty_char : song::note_char) << "column " << x;
        EXPECT_EQ(g[1], erased ? song::empty_attr : song::note_attr) << "column " << x;
    }
    EXPECT_EQ(notes_in_grid(), 1 + 59 - 10 - 1);
    EXPECT_TRUE(pc::mouse_driver::cursor_visible());
}

TEST(CommandLoop, AClickOnColumn79WritesNothing) {
    Headless m;
    m.mouse_cell(t0, 79, 10, left_button);
    m.mouse_cell(t0 + 200, 79, 10, 0);
    ASSERT_EQ(m.run_main({"zimbral"}), Headless::still_running);
    EXPECT_EQ(notes_in_grid(), 0);
    EXPECT_EQ(m.ch(79, 10), ' ');
    EXPECT_EQ(m.attr(79, 10), 0x1F);
    EXPECT_TRUE(is_empty(m, 78, 10));
}

TEST(CommandLoop, ClearConfirmedEmptiesTheSongAndReturnsToItsStart) {
    Headless m;
    m.mouse_cell(t0, 40, 12, left_button);
    m.mouse_cell(t0 + 100, 40, 12, 0);
    m.call(t0 + 110, [] {
        std::strcpy(song::file_name, "TUNE.ZMB");
        song::speed = 10; // the markers follow the speed at the time of the clear
    });
    m.key_extended(t0 + 120, scan_right);
    m.key(t0 + 200, 'r');
    std::string prompt;
    uint8_t word_attr = 0;
    pc::video::CursorShape shape{};
    m.call(t0 + 250, [&] {
        prompt = m.text(16, 21, 38);
        word_attr = m.attr(57, 24);
        shape = pc::video::cursor().shape;
    });
    m.key(t0 + 300, 'y');
    ASSERT_EQ(m.run_main({"zimbral"}), Headless::still_running);

    EXPECT_EQ(prompt, "Clear song!  are you sure ?( Y or N ) ");
    EXPECT_EQ(word_attr, 0x4F);
    EXPECT_EQ(shape, pc::video::CursorShape::normal);

    EXPECT_EQ(notes_in_grid(), 0);
    EXPECT_STREQ(song::file_name, "NEW");
    // The new song's speed is not the one the editor began with: changed.
    EXPECT_EQ(m.text(67, 2, 12), "        NEW*");
    EXPECT_EQ(song::view_col, 0);
    EXPECT_EQ(song::top_row, 10);
    for (int k = 0; k < song::row_bytes / 2; ++k)
        ASSERT_EQ(grid_cell(0, k)[0], (k + 1) % 10 == 0 ? song::bar_char : song::blank_char) << k;
    for (int x = 16; x <= 78; ++x) {
        EXPECT_EQ(m.ch(x, 5), (x - 16 + 1) % 10 == 0 ? song::bar_char : song::blank_char) << x;
        EXPECT_TRUE(is_empty(m, x, 12)) << x;
        EXPECT_EQ(m.ch(x, 21), ' ') << x;
    }
    // CLEAR back in white with its hot letter yellow; the cursor hidden.
    for (int x = 55; x <= 58; ++x) EXPECT_EQ(m.attr(x, 24), 0x1F) << x;
    EXPECT_EQ(m.attr(59, 24), 0x1E);
    EXPECT_EQ(pc::video::cursor().shape, pc::video::CursorShape::none);
}

TEST(CommandLoop, AnArrowAtTheClearPromptIsANoAndLeavesNoKeyBehind) {
    Headless m;
    m.mouse_cell(t0, 40, 12, left_button);
    m.mouse_cell(t0 + 100, 40, 12, 0);
    m.key(t0 + 200, 'R');
    m.key_extended(t0 + 300, scan_down);
    ASSERT_EQ(m.run_main({"zimbral"}), Headless::still_running);
    EXPECT_EQ(notes_in_grid(), 1);
    EXPECT_TRUE(is_note(m, 40, 12));
    EXPECT_EQ(song::top_row, 10) << "the Down arrow was carried out after all";
    // Its scan code alone would read as P: the prompt's alert would then
    // have given way to a compiled song.
    EXPECT_EQ(playback::stream_word(playback::file_mem, 0), 585);
    EXPECT_EQ(m.text(16, 21, 52), std::string(52, ' '));
    EXPECT_EQ(m.attr(59, 24), 0x1E);
}

TEST(CommandLoop, ExitAsksAndOnlyYesEndsTheProgram) {
    Headless m;
    std::string prompt, after_no;
    m.key(t0, 27); // Esc: EXIT
    m.call(t0 + 50, [&] { prompt = m.text(16, 21, 31); });
    m.key(t0 + 100, 27); // Esc at the question: no
    m.call(t0 + 200, [&] { after_no = m.text(16, 21, 35); });
    m.key(t0 + 300, 'x');
    m.key(t0 + 400, 'n');
    m.key(t0 + 500, 'X');
    m.key(t0 + 600, 'y');
    EXPECT_EQ(m.run_main({"zimbral"}), 0);
    EXPECT_EQ(prompt, "EXIT, are you sure ? ( Y or N )");
    EXPECT_EQ(after_no, std::string(35, ' '));
    EXPECT_NEAR(m.now_ms(), t0 + 600, 1);
}

bool alert_tone(const Headless::SpeakerChange &c) {
    return std::abs(c.hz() - 585) < 2 || std::abs(c.hz() - 645) < 2;
}

TEST(CommandLoop, PlayAfterAnAlertCompilesTheSongAfresh) {
    Headless m;
    m.mouse_cell(t0, 16, 6, left_button);
    m.mouse_cell(t0 + 100, 16, 6, 0);
    m.key(t0 + 200, 'r'); // the prompt's alert takes over the stream
    m.key(t0 + 300, 'n');
    const double play_at = t0 + 340; // the second half of the alert is still to come
    m.key(play_at, 'p');
    std::vector<uint8_t> played, compiled;
    m.call(play_at + 1, [&] {
        played.assign(playback::file_mem, playback::file_mem + 64);
        playback::play_state = playback::stop_requested;
        playback::format_song();
        compiled.assign(playback::file_mem, playback::file_mem + 64);
        playback::play_state = playback::start_requested;
    });
    ASSERT_EQ(m.run_main({"zimbral"}), Headless::still_running);

    EXPECT_EQ(played, compiled);
    bool alert_before = false, alert_after = false;
    for (const auto &c : m.speaker_log())
        (c.ms() < play_at ? alert_before : alert_after) |= alert_tone(c);
    EXPECT_TRUE(alert_before);
    EXPECT_FALSE(alert_after) << "the alert went on after PLAY";
    // PLAY back in white on blue, its hot letter yellow.
    EXPECT_EQ(m.attr(33, 23), 0x1E);
    for (int x = 34; x <= 36; ++x) EXPECT_EQ(m.attr(x, 23), 0x1F) << x;
}

TEST(CommandLoop, ScrollingLeavesTheSongPlayingWhileStopAndHomeEndIt) {
    struct Case {
        const char *what;
        uint8_t ch, scan; // an ordinary key, or an extended one by its scan code
        bool plays_on;
    } cases[] = {
        {"Right", 0, scan_right, true}, {"Left", 0, scan_left, true}, {"Up", 0, scan_up, true},
        {"Down", 0, scan_down, true},   {"Home", 0, 0x47, false},     {"S", 'S', 0, false},
        {"s", 's', 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Headless m;
        // One note of 200 cells, over six seconds at speed 32.
        m.call(t0, [] {
            for (int k = 0; k < 200; ++k)
                song::screen_mem[12 * song::row_bytes + 2 * k] = song::note_char;
        });
        m.key(t0 + 100, 'p');
        const double key_at = t0 + 300;
        if (c.ch)
            m.key(key_at, c.ch);
        else
            m.key_extended(key_at, c.scan);
        int16_t state = -1;
        m.call(key_at + 50, [&] { state = playback::play_state; });
        ASSERT_EQ(m.run_main({"zimbral"}), Headless::still_running);

        EXPECT_EQ(state, c.plays_on ? playback::playing : playback::idle);
        ASSERT_FALSE(m.speaker_log().empty());
        const auto &last = m.speaker_log().back();
        if (c.plays_on) {
            EXPECT_NEAR(last.hz(), song::row_freq[11], 1);
            EXPECT_LT(last.ms(), key_at);
        } else {
            EXPECT_EQ(last.divisor, 0u);
            EXPECT_NEAR(last.ms(), key_at, 1);
        }
    }
}

TEST(CommandLoop, F1SoundsThePitchOfTheRowUnderThePointerForHalfASecond) {
    Headless m;
    // Screen row 9 shows grid row 13: row_freq[12], 139 Hz by default.
    m.mouse_cell(t0, 30, 9, 0);
    // An alert is playing when F1 comes: the preview must not be cut off by
    // the player's silence as it stops.
    m.call(t0 + 100, [] { playback::alert_user(); });
    const double f1_at = t0 + 140;
    m.key_extended(f1_at, scan_f1);
    ASSERT_EQ(m.run_main({"zimbral"}), Headless::still_running);

    std::vector<Headless::SpeakerChange> after;
    for (const auto &c : m.speaker_log())
        if (c.ms() >= f1_at) after.push_back(c);
    // The alert's silence first, then the tone, then silence 500 ms on.
    size_t i = 0;
    while (i < after.size() && after[i].divisor == 0) ++i;
    ASSERT_EQ(after.size(), i + 2) << "one tone and its end, nothing between";
    EXPECT_EQ(song::row_freq[12], 139);
    EXPECT_NEAR(after[i].hz(), 139, 0.5);
    EXPECT_LT(after[i].ms() - f1_at, 2);
    EXPECT_EQ(after[i + 1].divisor, 0u);
    EXPECT_NEAR(after[i + 1].ms() - after[i].ms(), 500, 0.01);
}

} // namespace
