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

// LOAD with the song file `name` in place of the chooser's pick, as the
// command carries it out (playback stopped, the error said on the message
// line, the screen redrawn). For a song the host hands over (one dropped
// on the page) while the loop waits for a command.
void load_named(const char *name);

} // namespace editor
