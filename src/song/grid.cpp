/*
 * Holds the shared grid pointer and view settings, and derives row width, bar markers and bar
 * position from them. speed, grid_rows and row_bytes must be set, and the grid allocated, before
 * set_bars runs; get_bar_loc needs a nonzero speed too.
 */
#include "song/grid.hpp"

#include "pc/conio.hpp"

#include <cstring>

namespace song {

uint8_t *screen_mem = nullptr;
int16_t grid_rows = 0;
int32_t row_bytes = 0;
int16_t speed = 0;
int16_t max_seconds = 0;
int16_t top_row = 0;
int16_t view_col = 0;
int16_t view_octave = 0;
int16_t bar_number = 0;
int16_t bar_offset = 0;
int16_t scale_mode = 0;
int16_t scale_low = 0;
int16_t scale_high = 0;
int16_t scale_step = 0;
int16_t octave_count = 0;
char file_name[13] = {};
int32_t song_bytes = 0;

int32_t row_bytes_for(int32_t rows) {
    int32_t bytes = grid_bytes / rows;
    // An odd width loses one byte: 98 rows give 3061, so 3060 bytes or 1530 cells.
    return bytes & 1 ? bytes - 1 : bytes;
}

void set_bars() {
    uint8_t *top = screen_mem;
    int32_t cells = row_bytes / 2;
    for (int32_t k = 0; k < cells; ++k) {
        // Marks the last cell of each bar: at speed 32, cells 31, 63 and so on.
        bool bar = (k + 1) % speed == 0;
        top[2 * k] = bar ? bar_char : blank_char;
        top[2 * k + 1] = bar ? bar_attr : blank_attr;
    }
    uint8_t *bottom = screen_mem + static_cast<int32_t>(grid_rows - 1) * row_bytes;
    for (int32_t k = 0; k < cells; ++k) {
        bottom[2 * k] = blank_char;
        bottom[2 * k + 1] = blank_attr;
    }
}

void get_bar_loc() {
    // view_col counts bytes, two to a cell: 140 at speed 32 is cell 70, so bar 2, offset 6.
    int16_t c = static_cast<int16_t>(view_col / 2);
    bar_number = static_cast<int16_t>(c / speed);
    bar_offset = static_cast<int16_t>(c % speed);
}

void clear_mus_mem() {
    using namespace pc::conio;
    textcolor(YELLOW);
    gotoxy(16, 21);
    cprintf("%41s", "");
    gotoxy(16, 21);
    cprintf("CLEARING *****  one moment....");
    _setcursortype(_NOCURSOR);
    for (int32_t i = 0; i < grid_bytes; i += 2) {
        screen_mem[i] = empty_char;
        screen_mem[i + 1] = empty_attr;
    }
    view_col = 0;
}

void reset_state() {
    // Only forgets the block; freeing it is left to the exit handler.
    screen_mem = nullptr;
    grid_rows = 0;
    row_bytes = 0;
    speed = 0;
    max_seconds = 0;
    top_row = 0;
    view_col = 0;
    view_octave = 0;
    bar_number = 0;
    bar_offset = 0;
    scale_mode = 0;
    scale_low = 0;
    scale_high = 0;
    scale_step = 0;
    octave_count = 0;
    std::memset(file_name, 0, sizeof file_name);
    song_bytes = 0;
}

} // namespace song
