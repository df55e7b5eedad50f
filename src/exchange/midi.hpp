// What the MIDI export and import share: the file's timing and the pitch of
// a key with a bend.
#pragma once

#include <cstdint>

namespace exchange::midi {

// A second a quarter note, 10,000 ticks a quarter: one MIDI tick is one
// fast tick of 0.1 ms, so every boundary is exact.
constexpr uint32_t tempo_us = 1000000;
constexpr uint16_t division = 10000;
// Pitch bends span two semitones either way (RPN 0 says so).
constexpr int bend_semitones = 2;

// The fractional key of a pitch: 69 is A at 440 Hz.
double key_of(double hz);
double hz_of(double key);

} // namespace exchange::midi
