// The editor command loop: on every pass the mouse paints (left button) or
// erases (right button) the cell under the pointer, then a waiting key is
// carried out. Songs play in the background meanwhile.
#pragma once

namespace editor {

// Returns once the user has confirmed EXIT.
void get_input();

// True while the command loop waits for a key or the mouse (not while it
// carries out a command).
bool waiting_for_command();

} // namespace editor
