// The editor's keys beyond its menu, and the undo steps around its menu
// commands. U (or Ctrl-U) undoes the last change to the song, Ctrl-R redoes
// it, K turns the keyboard note entry on and off. Each menu command that can
// change the song is one step; so is each mouse stroke, from press to
// release.
#pragma once

namespace editor {

// Carries out one key, the menu's through `menu_command`; false when the
// user has confirmed EXIT.
bool carry_out(int key, bool (*menu_command)(int));

// Called on every pass of the command loop before the mouse writes: a
// stroke begins with a button going down and ends when none is held.
void track_stroke(bool button_down);

void undo_command();
void redo_command();

} // namespace editor
