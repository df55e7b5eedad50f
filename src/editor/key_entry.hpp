// Note entry from the keyboard. While it is on, a cell cursor stands in the
// grid window (an overlay over the page, never written into video memory);
// the arrows move it and the view follows at the edges, Space puts or
// removes a note at it, Delete removes one, and the two piano rows of a
// tracker keyboard put a note of their pitch in the cursor's column, sound
// it and step right. Every letter is a note key then, so no menu command
// runs by accident; the F-keys and the mouse keep their work.
#pragma once

#include <cstdint>

namespace editor::key_entry {

bool active();
void enter(); // the cursor at the view's left column, on the window's top row
void leave();

// Carries out a key while the entry is on; false for a key it leaves to the
// editor (F-keys, Home, undo and redo, ...).
bool take_key(int key);
// After anything else the editor did: the cursor back inside the view and
// the grid, and the mode's line shown again.
void follow_view();

// The cursor's grid row and cell.
int cursor_row();
int32_t cursor_cell();

// While a box stands over the editor (the key card) the cursor is not
// shown over it.
void cover_cursor(bool covered);

void reset();

} // namespace editor::key_entry
