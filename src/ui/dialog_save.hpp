// The screen under a dialog box: the box, its shadow and a margin (screen
// columns 14 to 69 of rows 4 to 21), kept while the box is open and put back
// cell for cell when it closes.
#pragma once

#include <cstdint>

namespace ui {

// Takes the 2,240-byte buffer and copies the area into it; when the buffer
// cannot be had, says so and ends the program.
uint8_t *save_dialog_area();
// Copies the area back and gives the buffer back.
void restore_dialog_area(uint8_t *saved);

// The same into and from a buffer of the caller's, which cannot fail.
constexpr int dialog_area_bytes = 2016; // 18 rows of 56 cells
void copy_dialog_area(uint8_t *into);
void put_back_dialog_area(const uint8_t *from);

} // namespace ui
