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

// Carries out the command the command table has for `key`; false when the
// user has confirmed EXIT.
bool command(int key);

// The commands the loop carries out itself (the command table holds their
// keys).
void stop_playback();
void instructions_command(); // the help, with its menu word highlighted
void play();
void load();
void clear();
bool confirm_exit(); // true when the user says Y
void scroll_right();
void scroll_left();
void scroll_up();
void scroll_down();
void home();
void preview_pitch(); // F1

} // namespace editor
