// Song loading: the signature checked, the five settings taken over, the
// grid rebuilt in their shape and the note stream expanded back into notes.
#pragma once

#include <cstdint>

namespace files {

// Loads the song file `name`, or the one the user picks in the chooser when
// `name` is null. 0 when the song was loaded or nothing was chosen; 1 when
// the file does not open or is no song file this program can hold (the
// settings and the grid are then as they were).
int16_t file_set_up(const char *name);

// Expands the note stream in file_mem into the emptied grid.
void format_mem();

} // namespace files
