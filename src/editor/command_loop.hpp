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
void load(const char *name = nullptr); // the chooser's pick, or the song file `name`
void clear();
bool confirm_exit(); // true when the user says Y
void scroll_right();
void scroll_left();
void scroll_up();
void scroll_down();
void home();
void preview_pitch(); // F1

// A line of the program's own about its surroundings (it runs without
// sound), from any thread: said on the message line by the command loop's
// next pass (or by show_notice), where it stands for `ms` or until a command
// needs the line; the loop never waits for it. A second one before the first
// was said is dropped.
void post_notice(const char *text, unsigned ms);
// Says a posted notice now, if there is one (the editor screen is up).
void show_notice();
// Says `text` now, on the program's own thread, for `ms` or until a command
// needs the line; a posted notice waits until it goes.
void say_notice(const char *text, unsigned ms);
// No notice standing (a fresh start; one posted for it is still said).
void reset_notice();

} // namespace editor
