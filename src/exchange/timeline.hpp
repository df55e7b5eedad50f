// The speaker's course through a note stream, as the player sounds it: the
// tones and rests with their starts and lengths in fast ticks, and the
// times of those ticks. Every export is written from it.
#pragma once

#include "files/song_file.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace exchange {

// The song's own time: the compiler counts 10,000 fast ticks to the second,
// a cell of speed s being 10000 / s of them, so a tick is 0.1 ms. (The PC's
// timer runs them at 1193182 / 119 Hz, 0.27 % slower, and so does the WAV
// of the emulated speaker.)
constexpr int64_t ticks_per_second = 10000;

struct Tone {
    int32_t freq;  // Hz; 0 for a rest
    int64_t start; // fast ticks from the first pair's start
    int64_t ticks;
};

// Every pair lasts its duration in ticks (one tick when that is 0 or
// less); a pitch below 6 Hz sounds nothing; neighbours that sound the same
// are one tone or one rest; the stream ends at its end pair, or at a rest
// of 0 or 32000 ticks. A rest at the end is dropped: nothing sounds there.
std::vector<Tone> timeline(const std::vector<files::Pair> &pairs);

// Tick `t` in milliseconds, rounded to the nearest.
inline int64_t tick_ms(int64_t t) {
    return (t * 1000 * 2 + ticks_per_second) / (2 * ticks_per_second);
}

// The timeline in whole milliseconds: every boundary rounded on its own,
// so that the errors never add up; what rounds to nothing is left out.
struct MsTone {
    int32_t freq; // 0 for a rest
    int64_t ms;
};
std::vector<MsTone> in_milliseconds(const std::vector<Tone> &tones);

// What an export gives: the file's bytes, or why the song does not fit.
struct Exported {
    bool ok = false;
    std::string bytes;
    std::string error;
};

// GRUB_INIT_TUNE="60000 f d f d ...", one line: tempo 60000 makes a beat
// one millisecond, so GRUB's whole beats carry every boundary rounded to
// the millisecond.
Exported export_grub(const std::vector<files::Pair> &pairs);
// One beep command line; rests are delays after the tone before them, a
// leading rest a sleep before the command.
Exported export_beep(const std::vector<files::Pair> &pairs);
// A Standard MIDI File, format 0, one channel: one MIDI tick a fast tick,
// each tone the nearest key bent to its exact pitch.
Exported export_midi(const std::vector<files::Pair> &pairs, const std::string &name);

} // namespace exchange
