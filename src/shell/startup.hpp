// The program's entry and exit: the text screen and the mouse prepared, the
// song grid and the note stream buffer allocated, the fast clock installed
// with the player, the critical-error and exit handlers installed, a song
// set up, and the editor entered.
#pragma once

#include "shell/facade.hpp" // what the hosts call: the program run, ended and reset

namespace shell {

void init_text();
// The song every start has when none is loaded: 38 rows of octaves 3 to 5,
// speed 32, named "NEW". The grid itself is left as it is.
void default_setup();
void get_mus_mem();
void get_file_mem();
void handler(); // critical errors: never returns

void exit_fn1(); // the exit handler

} // namespace shell
