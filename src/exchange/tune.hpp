// A tune from another program's file, made into a song: its notes on the
// fast tick, placed on the grid at the speed that keeps the most of its top
// voice as the player sounds it.
#pragma once

#include "files/song_file.hpp"

#include <cstddef>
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
    double kept = 0;                  // the share of the top voice the song sounds
    bool cut = false;                 // the grid holds only the piece's start
};

// One note: fast ticks from the tune's start, and its step on the scale
// (on a note scale the entry of note_freqs, on a user scale the pitch row
// less one). Ticks count from 0 to `longest_ticks`.
struct TuneNote {
    uint32_t start, end;
    uint8_t step;
};

// More than the longest song any grid holds: 8,823 cells of 10,000 ticks.
constexpr uint32_t longest_ticks = 8824u * 10000u;
// More notes than this are not read: the tune is cut there.
constexpr size_t most_notes = size_t{1} << 20;

struct Tune {
    std::vector<TuneNote> notes;
    // A user scale (scale_mode 2) as it is, or a note scale whose octaves
    // the notes decide.
    files::Settings scale{0, 1, 8, 0, 1};
    int64_t length = 0;            // fast ticks, to where the piece ends
    std::string stopped;           // why reading stopped before the piece's end, if it did
    std::vector<std::string> said; // what reading changed, after the first line
};

// The speeds 1 to 250 each scored by the share of the top voice's time that
// the compiled song sounds at the right pitch (what the grid cannot hold is
// lost), and the lowest speed within a percentage point of the best taken; or
// `speed` when it is 1 to 250. One grid and one stream serve every speed.
// The tune's notes are sorted on the way.
Imported make_song(Tune &tune, int speed);

} // namespace exchange
