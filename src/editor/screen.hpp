// The editor screen: the header with the song's name, capacity, position
// and speed, the row labels, the window onto the song grid and the menu bar.
// The window is filled by copying raw grid cells into video memory, which
// works because a grid cell already is a video cell.
#pragma once

#include <cstdint>

namespace editor {

constexpr int window_lines = 17;  // screen rows 5 to 21
constexpr int window_bytes = 126; // 63 cells, screen columns 16 to 78

// The grid window's note cells: screen columns 16 to 78 of rows 6 to 20.
// The bar markers stand in row 5 above them, and row 21 below shows the
// grid's last row (the message line's) between prompts.
constexpr int grid_left = 16, grid_right = 78;
constexpr int grid_top = 6, grid_bottom = 20;
constexpr int marker_row = 5;
constexpr int view_rows = grid_bottom - grid_top + 1;  // 15 pitch rows in view
constexpr int view_cells = grid_right - grid_left + 1; // 63 cells in view
static_assert(window_bytes == 2 * view_cells && window_lines == view_rows + 2);

// Whether screen cell (x, y) is one of the window's note cells.
bool in_grid_window(int x, int y);
// What screen row y and column x of the window show: the grid row, and the
// byte in a row (two to a cell) from the view's left edge on.
int grid_row_at(int y);
int32_t grid_offset_at(int x);
// Where grid row `row` and cell `cell` stand on the screen; outside the
// window when they are out of view.
int screen_row_of(int row);
int screen_column_of(int32_t cell);
// The last top row of the view: the grid's last pitch row on screen row 20.
int last_top_row();

// Entry i: column 16 of screen row 5 + i in video memory.
extern uint8_t *screen_pointers[window_lines];

void set_screen_pointers();
void snd_screen();     // the whole editor screen
void display_screen(); // status values, row labels and the grid window
void put_notes();      // the 15 row labels
// The song's name in the header, right-aligned in its field, with a * right
// after it while the song holds notes that are on disk nowhere. show_ puts
// it there from outside a redraw, leaving colours and cursor as they were.
void put_file_name();
void show_file_name();
bool file_name_starred(); // as it was last put

// `count` blanks on the message line (row 21 from column 16), in the current
// colours: how the editor's commands wipe their prompts.
void message_blanks(int count);
// A menu word's hot letter back in yellow on blue, straight into video
// memory (column and row of the letter).
void restore_hot_letter(int column, int row);

} // namespace editor
