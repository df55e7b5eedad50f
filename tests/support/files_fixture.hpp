// The editor as start-up leaves it (default song, editor screen drawn,
// fast clock running) in a scratch folder, for the song file suites; and
// song files made byte by byte.
#pragma once

#include "editor/screen.hpp"
#include "files/rescue.hpp"
#include "files/song_file.hpp"
#include "pc/video.hpp"
#include "playback/clock.hpp"
#include "playback/note_stream.hpp"
#include "playback/player.hpp"
#include "shell/startup.hpp"
#include "song/grid.hpp"
#include "song/pitch.hpp"
#include "support/editor_setup.hpp"
#include "support/testing.hpp"
#include "ui/screen.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace files_testing {

struct Settings {
    int16_t scale_mode = 0, scale_low = 3, scale_high = 5, scale_step = 0, speed = 32;
};
using Pair = files::Pair;

// A song file: signature, settings, 55, the pairs, four end pairs.
inline std::vector<uint8_t> song_file(const Settings &s, const std::vector<Pair> &pairs = {}) {
    return files::song_file_bytes({s.scale_mode, s.scale_low, s.scale_high, s.scale_step, s.speed},
                                  pairs);
}

inline std::set<std::string> folder_names(const std::string &folder = ".") {
    std::set<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

// The whole video page, characters and attributes.
inline std::vector<uint8_t> video_page() {
    const uint8_t *p = pc::video::text_page();
    return {p, p + pc::video::page_bytes};
}

struct Editor : ::testing::Test {
    testing_support::ScratchDir dir;
    host::Headless m;

    void SetUp() override {
        shell::reset_program();
        m.run(testing_support::start_editor);
    }
    void TearDown() override { playback::restore_clock(); }

    // Runs `procedure` with keys typed from `at_ms` on.
    int run_with_keys(const std::function<void()> &procedure, const std::string &typed,
                      double at_ms = 100) {
        m.keys(m.now_ms() + at_ms, typed);
        m.end_at(m.now_ms() + at_ms + 10 * typed.size() + 5000);
        return m.run(procedure);
    }

    static uint8_t &grid_char(int row, int32_t cell) {
        return song::screen_mem[row * song::row_bytes + 2 * cell];
    }
    static void put_notes(int row, int32_t from, int32_t count) {
        for (int32_t k = from; k < from + count; ++k) {
            grid_char(row, k) = song::note_char;
            song::screen_mem[row * song::row_bytes + 2 * k + 1] = song::note_attr;
        }
        files::grid_may_change(); // as every writer of the grid does
    }
    // Every note cell of the pitch rows, as (row, cell).
    static std::vector<std::pair<int, int32_t>> notes_in_grid() {
        std::vector<std::pair<int, int32_t>> found;
        for (int r = 1; r <= song::grid_rows - 2; ++r)
            for (int32_t k = 0; k < song::row_bytes / 2; ++k)
                if (grid_char(r, k) == song::note_char) found.emplace_back(r, k);
        return found;
    }
};

} // namespace files_testing
