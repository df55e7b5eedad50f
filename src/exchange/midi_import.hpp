// The Standard MIDI File import: format 0 or 1, every track and channel but
// the drums of channel 10, made into one voice on a note-scale grid.
#pragma once

#include "files/song_file.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace exchange {

struct Imported {
    bool ok = false;
    std::string error; // why nothing can be made of the file
    files::Settings settings{};
    std::vector<uint8_t> song;        // the song file, as SAVE writes it
    std::vector<std::string> changes; // what became of the music on the way
};

// Reads the MIDI file's bytes. `speed` 1 to 250 sets the cells a second;
// 0 lets the import take the lowest speed at which every note lasts a cell
// and starts within 5 % of one. The grid is built in a block of its own:
// the program's song and note stream are left as they were; the shared
// settings take the new song's.
Imported import_midi(const std::vector<uint8_t> &file, int speed);

} // namespace exchange
