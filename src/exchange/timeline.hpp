// The speaker's course through a note stream, as the player sounds it: the
// tones and rests with their starts and lengths in fast ticks, and the
// times of those ticks. Every export is written from it and every import
// aims at it.
#pragma once

#include "playback/note_stream.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace exchange {

// The fast tick as the timer runs it: 119 / 1193182 s, about 99.733 us. The
// compiler counts 10,000 of them to a second, so a song runs 0.27 % slower
// than its speed says; the editor, the speaker and the WAV all play it so,
// and so does every export.
constexpr int64_t tick_divisor = 119;
constexpr int64_t pit_hz = 1193182;

inline double tick_seconds(double ticks) {
    return ticks * tick_divisor / pit_hz;
}
inline double seconds_ticks(double seconds) {
    return seconds * pit_hz / tick_divisor;
}
// Tick `t` in whole milliseconds, rounded to the nearest.
inline int64_t tick_ms(int64_t t) {
    return (t * tick_divisor * 1000 * 2 + pit_hz) / (2 * pit_hz);
}

struct Tone {
    int32_t freq;  // Hz; 0 for a rest
    int64_t start; // fast ticks from the first pair's start
    int64_t ticks;
};

// Every pair lasts its duration in ticks (one tick when that is 0 or
// less); a pitch below 6 Hz sounds nothing; neighbours that sound the same
// are one tone or one rest; the stream ends at its end pair, or at a rest
// of 0 or 32000 ticks. A rest at the end is dropped: nothing sounds there.
std::vector<Tone> timeline(const std::vector<playback::Pair> &pairs);

// The timeline in whole milliseconds: every boundary rounded on its own,
// so that the errors never add up (`later` ms later than the timeline's,
// the start left at 0); what rounds to nothing is left out.
struct MsTone {
    int32_t freq; // 0 for a rest
    int64_t ms;
};
std::vector<MsTone> in_milliseconds(const std::vector<Tone> &tones, double later = 0);

// "12.345 s": a time of the song for a message.
std::string seconds_text(int64_t ticks);

// What an export gives: the file's bytes, or why the song does not fit.
struct Exported {
    bool ok = false;
    std::string bytes;
    std::string error;
};

// GRUB_INIT_TUNE="60000 f d f d ...", one line for GRUB's play command:
// tempo 60000 makes a beat one millisecond; every boundary is the
// timeline's, rounded to the millisecond.
Exported export_grub(const std::vector<playback::Pair> &pairs);
// One beep command line; rests are delays after the tone before them, a
// leading rest or one longer than beep waits a sleep before the command.
Exported export_beep(const std::vector<playback::Pair> &pairs);
// A Standard MIDI File, format 0, one channel: one MIDI tick a fast tick,
// each tone the nearest key bent to its exact pitch.
Exported export_midi(const std::vector<playback::Pair> &pairs, const std::string &name);

} // namespace exchange
