// The Standard MIDI File import: format 0 or 1, every track and channel but
// the drums of channel 10, made into one voice on a note-scale grid.
#pragma once

#include "exchange/tune.hpp"

#include <cstdint>
#include <vector>

namespace exchange {

// Reads the MIDI file's bytes into a song. `speed` 1 to 250 sets the cells
// a second; 0 lets the import choose (see make_song). The grid and stream
// are blocks of the import's own: the program's song, note stream and
// settings are left as they were.
Imported import_midi(const std::vector<uint8_t> &file, int speed);

} // namespace exchange
