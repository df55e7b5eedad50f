// An editor as start-up leaves it with the default song (38 rows, speed 32,
// octaves 3 to 5), the fast clock running the player, and the editor screen
// drawn, for tests that drive one editor command in the headless host.
#pragma once

#include "editor/screen.hpp"
#include "host/headless.hpp"
#include "mouse/mouse1.hpp"
#include "pc/conio.hpp"
#include "playback/clock.hpp"
#include "playback/player.hpp"
#include "shell/startup.hpp"
#include "song/grid.hpp"
#include "song/pitch.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace testing_support {

// Start-up's steps up to the editor screen, without the presentation and
// without entering the command loop.
inline void start_editor() {
    shell::init_text();
    int status, buttons;
    mouse::mouse_reset(&status, &buttons);
    mouse::mouse_set_win(120, 624, 40, 152);
    editor::set_screen_pointers();
    shell::get_mus_mem();
    shell::get_file_mem();
    playback::install_new_clock(playback::play_song);
    shell::default_setup();
    song::set_bars();
    mouse::mouse_sensitive(30, 30, 30);
    pc::conio::_setcursortype(pc::conio::_NOCURSOR);
    editor::snd_screen();
}

struct EditorTest : ::testing::Test {
    host::Headless m;

    void SetUp() override {
        shell::reset_program();
        ASSERT_EQ(m.run(start_editor), 0);
    }

    void TearDown() override {
        m.run([] { playback::restore_clock(); });
        shell::reset_program();
    }

    // Runs one procedure with the script given so far; true when it
    // returned (rather than waiting for input the script never gave).
    bool run(const std::function<void()> &procedure) {
        m.end_at(m.now_ms() + 60000);
        return m.run(procedure) == 0;
    }

    // A left click on a 1-based screen cell.
    void click(double at_ms, int x, int y) {
        m.mouse_cell(at_ms, x, y, 1);
        m.mouse_cell(at_ms + 30, x, y, 0);
    }

    // Virtual time from now, for scripting.
    double at(double ms) const { return m.now_ms() + ms; }

    static uint8_t *cell(int row, int32_t offset) {
        return song::screen_mem + static_cast<int32_t>(row) * song::row_bytes + offset;
    }
    static void put_note(int row, int32_t offset) {
        cell(row, offset)[0] = song::note_char;
        cell(row, offset)[1] = song::note_attr;
    }
    static std::vector<uint8_t> row_copy(int row) {
        return std::vector<uint8_t>(cell(row, 0), cell(row, 0) + song::row_bytes);
    }
    static std::vector<uint8_t> grid_copy() {
        return std::vector<uint8_t>(song::screen_mem, song::screen_mem + song::grid_bytes);
    }

    // Notes in a pattern that differs from row to row and cell to cell, so
    // that a stretch moved to the wrong place or taken from the wrong row
    // shows.
    static void fill_pattern() {
        for (int r = 1; r <= song::grid_rows - 2; ++r)
            for (int32_t k = 0; k < song::row_bytes / 2; ++k)
                if ((k * 7 + r * 3) % 11 < 4) put_note(r, 2 * k);
    }

    // True when the attention sound (585 Hz and 645 Hz) was heard.
    bool alert_heard() const {
        for (const auto &c : m.speaker_log())
            if (std::abs(c.hz() - 585) < 2) return true;
        return false;
    }
};

} // namespace testing_support
