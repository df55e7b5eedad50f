/*
 * Turns the scale settings into one frequency in Hz per pitch row. set_sound_values hands the
 * shared settings to row_pitches, which clears its output and fills it from the note table (mode
 * 0) or an even series (mode 2). It has to run again after a setting or grid_rows changes, or
 * row_freq stays out of date.
 */
#include "song/pitch.hpp"

#include "song/grid.hpp"

namespace song {

int16_t row_freq[max_pitch_rows] = {};

// The values are the table's own (245 and 1329 included), not a formula's.
const int16_t note_freqs[96] = {
    16,   17,   18,   19,   21,   23,   25,   26,   28,   29,   31,   33,   // 1
    35,   37,   39,   41,   44,   46,   49,   52,   55,   58,   62,   65,   // 2
    69,   73,   78,   82,   87,   93,   98,   104,  110,  117,  123,  131,  // 3
    139,  147,  156,  165,  175,  185,  196,  208,  220,  233,  245,  262,  // 4
    277,  294,  311,  330,  349,  370,  392,  415,  440,  466,  494,  523,  // 5
    554,  587,  622,  659,  698,  740,  784,  831,  880,  932,  988,  1047, // 6
    1109, 1175, 1245, 1329, 1397, 1480, 1568, 1661, 1760, 1865, 1976, 2093, // 7
    2217, 2349, 2489, 2637, 2794, 2960, 3136, 3322, 3520, 3729, 3951, 4186, // 8
};

// Octaves 2 to 8 of note_freqs start at C#, this list at C, so entry e is named notes[(e + 1) %
// 12]: entry 56, 440 Hz, gives "A ".
const char *const notes[12] = {"C ", "C#", "D ", "D#", "E ", "F ",
                               "F#", "G ", "G#", "A ", "A#", "B "};

void row_pitches(int16_t mode, int16_t low, int16_t step, int16_t rows,
                 int16_t out[max_pitch_rows]) {
    for (int i = 0; i < max_pitch_rows; ++i) out[i] = 0;
    if (mode != 0 && mode != 2) return;
    // Two rows are markers: 38 rows give 36 pitches, which from low 3 in mode 0 are entries 24 to
    // 59, 69 to 523 Hz.
    int n = rows - 2;
    if (n < 0) n = 0;
    if (n > max_pitch_rows) n = max_pitch_rows;
    for (int i = 0; i < n; ++i) {
        if (mode == 0) {
            // A scale starting high runs off the table's end: those rows are
            // silent rather than read past it.
            int entry = 12 * (low - 1) + i;
            out[i] = entry >= 0 && entry < 96 ? note_freqs[entry] : 0;
        } else {
            out[i] = static_cast<int16_t>(low + i * step);
        }
    }
}

void set_sound_values() {
    // In another mode row_freq keeps its old values; row_pitches would have zeroed them.
    if (scale_mode != 0 && scale_mode != 2) return;
    row_pitches(scale_mode, scale_low, scale_step, grid_rows, row_freq);
}

} // namespace song
