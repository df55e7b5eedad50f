// The song grid and the editor state every subsystem shares.
//
// The grid is one 300,000-byte block laid out like text video memory: each
// row is one pitch, each 2-byte cell (character, attribute) one time step.
// Row 0 carries the bar markers, row grid_rows - 1 is blank, the rows in
// between are the pitch rows, lowest pitch first.
#pragma once

#include <cstdint>

namespace song {

constexpr int32_t grid_bytes = 300000;
constexpr int16_t max_grid_rows = 98;
constexpr int16_t min_grid_rows = 17;
constexpr int16_t min_speed = 1;
constexpr int16_t max_speed = 250;

// Cells: character, attribute.
constexpr uint8_t empty_char = 0x07, empty_attr = 0x1F; // a small dot
constexpr uint8_t note_char = 0x0D, note_attr = 0x4F;   // an eighth note
constexpr uint8_t blank_char = 0x20, blank_attr = 0x1F; // marker rows
constexpr uint8_t bar_char = 0x1F, bar_attr = 0x14;     // bar marker
constexpr uint8_t marked_attr = 0x04;                   // block mark

extern uint8_t *screen_mem;
extern int16_t grid_rows;
extern int32_t row_bytes;
extern int16_t speed;
extern int16_t max_seconds;
extern int16_t top_row;
extern int16_t view_col;
extern int16_t view_octave;
extern int16_t bar_number;
extern int16_t bar_offset;
extern int16_t scale_mode; // 0 note scale, 2 user scale
extern int16_t scale_low;
extern int16_t scale_high;
extern int16_t scale_step;
extern int16_t octave_count;
extern char file_name[13];
extern int32_t song_bytes;

// 300,000 / rows, made even so that a row holds whole cells.
int32_t row_bytes_for(int32_t rows);

// Rewrites both marker rows from speed, row_bytes and grid_rows.
void set_bars();
// bar_number and bar_offset from view_col and speed.
void get_bar_loc();
// Empties the whole grid (telling the user on the message line) and returns
// the view to the start; the caller writes the markers and redraws.
void clear_mus_mem();

// The attribute a cell shows when it is not marked.
inline uint8_t unmarked_attr(uint8_t character) {
    return character == note_char ? note_attr : empty_attr;
}

// Every shared setting back to zero, as before start-up.
void reset_state();

} // namespace song
