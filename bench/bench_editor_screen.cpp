// The redraw of the editor window, which every scroll key pays for: the
// header fields, the 15 row labels and 17 lines of raw grid cells; with
// argument 1 the grid holds an unsaved note (the header's * stands); with
// argument 2 the grid is said to have changed before every redraw, so that
// the * is worked out from the whole grid each time, as it was before a
// scroll step left the grid's share of it standing.
#include "editor/screen.hpp"
#include "files/rescue.hpp"
#include "host/headless.hpp"
#include "pc/conio.hpp"
#include "playback/note_stream.hpp"
#include "shell/startup.hpp"
#include "song/grid.hpp"
#include "song/pitch.hpp"
#include "ui/screen.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

void BM_DisplayScreen(benchmark::State &state) {
    host::Headless m;
    shell::reset_program();
    shell::init_text();
    editor::set_screen_pointers();
    std::vector<uint8_t> grid(song::grid_bytes);
    for (size_t i = 0; i < grid.size(); i += 2) {
        grid[i] = song::empty_char;
        grid[i + 1] = song::empty_attr;
    }
    song::screen_mem = grid.data();
    song::grid_rows = 38;
    song::row_bytes = song::row_bytes_for(song::grid_rows);
    song::top_row = 10;
    song::scale_low = 3;
    song::view_octave = 3;
    song::speed = 32;
    song::max_seconds = static_cast<int16_t>(song::row_bytes / 2 / song::speed);
    song::set_sound_values();
    song::set_bars();
    std::strcpy(song::file_name, "NEW");
    std::vector<uint8_t> stream(playback::file_mem_bytes);
    playback::file_mem = stream.data();
    files::remember_kept_song();
    if (state.range(0)) grid[20 * song::row_bytes + 1000] = song::note_char;
    files::grid_may_change();
    int16_t col = 0;
    for (auto _ : state) {
        song::view_col = col;
        col = static_cast<int16_t>((col + 2) % (song::row_bytes - editor::window_bytes));
        if (state.range(0) == 2) files::grid_may_change();
        editor::display_screen();
        benchmark::DoNotOptimize(ui::video_mem[0]);
    }
    song::screen_mem = nullptr;
    playback::file_mem = nullptr;
}
BENCHMARK(BM_DisplayScreen)->Arg(0)->Arg(1)->Arg(2);

} // namespace
