// The program's entry and exit: the text screen and the mouse prepared, the
// song grid and the note stream buffer allocated, the fast clock installed
// with the player, the critical-error and exit handlers installed, a song
// set up, and the editor entered.
#pragma once

#include <string>

namespace shell {

// The program itself, as DOS would start it. Ends through pc::dos::exit.
[[noreturn]] void zimbral_main(int argc, char **argv);
// zimbral_main run to its end, for a host: the exit status, or 1 with what
// went wrong in `failure` when it ended by an exception of its own.
int run_zimbral(int argc, char **argv, std::string &failure);

// A line the host has for the user about the program's surroundings (it
// runs without sound): said on the message line once the editor is first
// drawn, as the editor's own messages are. Taken by the first editor
// screen; nothing is said while it is empty.
void set_start_notice(const char *text);

void init_text();
// The song every start has when none is loaded: 38 rows of octaves 3 to 5,
// speed 32, named "NEW". The grid itself is left as it is.
void default_setup();
void get_mus_mem();
void get_file_mem();
void handler(); // critical errors: never returns

// The program is ended from outside (a closed terminal, a shutdown, a kill):
// an unsaved song is kept in a rescue file first, then the program ends with
// `status` through its exit handler: 128 + the signal that ended it, as a
// shell reports a program a signal ended, or 1 without one. Called by a host
// on the program thread.
[[noreturn]] void terminate(int status);
// What the user must be told once the terminal is theirs again (the rescue
// file's name); empty when there is nothing to tell.
const char *exit_message();
void exit_fn1(); // the exit handler

// Every module's state back to what it is before the program starts, so
// that one process can run the program more than once (the test host).
void reset_program();

} // namespace shell
