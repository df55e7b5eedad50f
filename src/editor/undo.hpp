// Undo and redo, and the steps around the commands: U (or Ctrl-U) undoes
// the last change to the song, Ctrl-R redoes it. Each command that can
// change the song is one step, as the command table names it; so is each
// mouse stroke, from press to release.
#pragma once

namespace editor {

// Carries out one key: the keyboard note entry's while it is on, else
// through `command`, as one undo step when the command table gives the
// key's command one; false when the user has confirmed EXIT.
bool carry_out(int key, bool (*command)(int));

// Called on every pass of the command loop before the mouse writes: a
// stroke begins with a button going down and ends when none is held.
void track_stroke(bool button_down);

void undo_command();
void redo_command();

} // namespace editor
