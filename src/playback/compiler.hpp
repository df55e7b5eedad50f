// The song compiler: the grid, column by column, into the note stream that
// the player sounds and the song file stores.
#pragma once

#include <cstdint>

namespace files {
struct Settings;
}

namespace playback {
// The same compile of any grid, laid out as the song grid is for these
// settings, into `out` (file_mem_bytes long). It reads nothing else and
// writes nothing else.
void format_grid(const uint8_t *grid, const files::Settings &settings, uint8_t *out);

// Compiles the whole grid into file_mem, from its start, ending with (4, 0):
// format_grid on the program's song grid and settings.
void format_song();

// The same scan started at grid column `first`, as if the song began there:
// what PLAY would play from that column.
void format_song_from(int32_t first);

// The columns from `first` up to, not including, `end`, for playing over
// and over: the same scan, stopped at `end`, with the rests at its end kept
// so that the stream lasts as long as the stretch.
void format_stretch(int32_t first, int32_t end);

// Beside the note stream, never in it nor in a song file: the grid column
// at which each pair of the last compile starts (for the end pair, the
// column where the song it ends stops), and the ticks of one cell.
constexpr int32_t max_pairs = 30000 / 2;
extern int32_t pair_columns[max_pairs];
extern int16_t compiled_cell_ticks;
} // namespace playback
