// The compiler on the grids that cost it most: every column a new note at
// the top of the tallest grid, and the longest rows with nothing in them.
#include "playback/compiler.hpp"
#include "playback/note_stream.hpp"
#include "song/grid.hpp"
#include "song/pitch.hpp"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

struct Song {
    std::vector<uint8_t> grid = std::vector<uint8_t>(song::grid_bytes);
    std::vector<uint8_t> stream = std::vector<uint8_t>(playback::file_mem_bytes);

    Song(int16_t rows, int16_t speed) {
        for (size_t i = 0; i < grid.size(); i += 2) {
            grid[i] = song::empty_char;
            grid[i + 1] = song::empty_attr;
        }
        song::screen_mem = grid.data();
        playback::file_mem = stream.data();
        song::grid_rows = rows;
        song::row_bytes = song::row_bytes_for(rows);
        song::speed = speed;
        song::scale_mode = 0;
        song::scale_low = 1;
        song::set_sound_values();
    }
    void note(int row, int32_t cell) { grid[row * song::row_bytes + 2 * cell] = song::note_char; }
};

// 98 rows, 1,530 columns: the two highest pitch rows take turns, so every
// column begins a note and the scan passes some 95 empty cells to find it.
void BM_NewNoteEveryColumn98Rows(benchmark::State &state) {
    Song s(98, 32);
    for (int32_t c = 0; c < song::row_bytes / 2; ++c) s.note(c % 2 ? 95 : 96, c);
    for (auto _ : state) {
        playback::format_song();
        benchmark::DoNotOptimize(s.stream.data());
    }
    state.SetItemsProcessed(state.iterations() * (song::row_bytes / 2));
}
BENCHMARK(BM_NewNoteEveryColumn98Rows);

// 17 rows, 8,823 empty columns. The sixth long rest ends the scan: at speed
// 32 after 535 columns, at speed 250 (the shortest cells) after 4,201.
void BM_Empty17Rows(benchmark::State &state) {
    Song s(17, static_cast<int16_t>(state.range(0)));
    for (auto _ : state) {
        playback::format_song();
        benchmark::DoNotOptimize(s.stream.data());
    }
}
BENCHMARK(BM_Empty17Rows)->Arg(32)->Arg(250);

// 17 rows with a note in every other column of the lowest row: the longest
// stream the editor's grids can give, 8,824 pairs.
void BM_LongestStream17Rows(benchmark::State &state) {
    Song s(17, 32);
    for (int32_t c = 0; c < song::row_bytes / 2; c += 2) s.note(1, c);
    for (auto _ : state) {
        playback::format_song();
        benchmark::DoNotOptimize(s.stream.data());
    }
}
BENCHMARK(BM_LongestStream17Rows);

} // namespace
