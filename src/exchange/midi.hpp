// What the MIDI export and import share: the file's timing and the pitch of
// a key with a bend.
#pragma once

#include <cstdint>

namespace exchange::midi {

// 30707 ticks to a quarter note of 3,062,511 us: one MIDI tick is one fast
// tick (119 / 1193182 s) to within 6e-11 us, 0.005 us over the longest
// song the grid holds, so every boundary is the player's.
constexpr uint32_t tempo_us = 3062511;
constexpr uint16_t division = 30707;
// General MIDI program 81, Lead 1 (square): the speaker's own sound.
constexpr int square_lead = 80;
// Pitch bends span two semitones either way (RPN 0 says so).
constexpr int bend_semitones = 2;

// The fractional key of a pitch: 69 is A at 440 Hz.
double key_of(double hz);
double hz_of(double key);

} // namespace exchange::midi
