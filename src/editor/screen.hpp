// The editor screen: the header with the song's name, capacity, position
// and speed, the row labels, the window onto the song grid and the menu bar.
// The window is filled by copying raw grid cells into video memory, which
// works because a grid cell already is a video cell.
#pragma once

#include <cstdint>

namespace editor {

constexpr int window_lines = 17;  // screen rows 5 to 21
constexpr int window_bytes = 126; // 63 cells, screen columns 16 to 78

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
