// The pitch of every grid row: a run of whole octaves of the equal-tempered
// table, or a user scale of evenly spaced frequencies in Hz.
#pragma once

#include <cstdint>

namespace song {

constexpr int max_pitch_rows = 96;

extern int16_t row_freq[max_pitch_rows]; // pitch row r sounds row_freq[r - 1]
extern const int16_t note_freqs[96];     // eight octaves, C# to C (octave 1 from C)
extern const char *const notes[12];      // "C ", "C#", ... "B "

// The pitch of every row of a grid of `rows` rows (markers included) on
// this scale, 0 past its pitch rows.
void row_pitches(int16_t mode, int16_t low, int16_t step, int16_t rows,
                 int16_t out[max_pitch_rows]);
// Rebuilds row_freq from scale_mode, scale_low, scale_step and grid_rows.
void set_sound_values();

} // namespace song
