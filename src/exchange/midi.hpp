// What the MIDI export and import share: the file's timing and the pitch of
// a key with a bend.
#pragma once

#include <cstdint>

namespace exchange::midi {

// 3062511 us a quarter over 30707 ticks is 99.7333 us, the fast tick to
// within 6e-11 us: one MIDI tick a fast tick, a whole song off by less than
// a nanosecond.
constexpr uint32_t tempo_us = 3062511;
constexpr uint16_t division = 30707;
// Pitch bends span two semitones either way (RPN 0 says so).
constexpr int bend_semitones = 2;

// The fractional key of a pitch: 69 is A at 440 Hz.
double key_of(double hz);
double hz_of(double key);

} // namespace exchange::midi
