// What the hosts may ask of the program, and all they may: a host reaches
// the editor, the files and the player only through these calls.
#pragma once

#include <string>

namespace shell {

// The song as the editor's header names it: its name ("NEW" for a new
// one), and whether the header marks it with * as changed since it was
// last saved or loaded. Cheap enough to ask on every frame.
std::string song_name();
bool song_unsaved();

} // namespace shell
