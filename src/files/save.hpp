// The SAVE command: asks for a name on the message line, asks before
// overwriting, compiles the grid and writes it as a song file.
#pragma once

namespace files {

// The caller has stopped the player.
void save_file();

} // namespace files
