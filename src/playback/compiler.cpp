#include "playback/compiler.hpp"

#include "files/song_file.hpp"

#include "playback/note_stream.hpp"
#include "song/grid.hpp"
#include "song/pitch.hpp"

namespace playback {

namespace {
// Notes and rests are split once they pass this many ticks, so that every
// duration written fits a signed 16-bit word.
constexpr int32_t split_ticks = 28000;
// After this many long-rest splits the next long rest ends the song.
constexpr int max_rest_splits = 5;
// The stream proper may use the buffer but for the end pair behind it.
constexpr int32_t body_words = file_mem_bytes / 2 - 2;

// The compile's write position. Every pair is written only when it fits in
// front of the end pair's place; a rest reserves its pair when it begins, so
// its duration word always has room.
struct Writer {
    uint8_t *stream;
    int32_t w = 0;
    bool room_for_pair() const { return w + 2 <= body_words; }
    void word(int32_t value) { set_stream_word(stream, w++, static_cast<int16_t>(value)); }
    void pair(int32_t freq, int32_t ticks) {
        word(freq);
        word(ticks);
    }
};
} // namespace

void format_song() {
    using song::note_char;
    uint8_t *const grid = song::screen_mem;
    if (grid == nullptr || file_mem == nullptr) return;

    // The grid's shape as the program keeps it; a shape outside the sizes
    // the editor allows is read only as far as the block and the pitch table
    // reach.
    const int32_t rb = song::row_bytes;
    const int32_t columns = rb > 0 ? rb / 2 : 0;
    int32_t pitch_rows = song::grid_rows - 2;
    if (pitch_rows > song::max_pitch_rows) pitch_rows = song::max_pitch_rows;
    if (rb > 0 && pitch_rows > song::grid_bytes / rb - 1) pitch_rows = song::grid_bytes / rb - 1;
    if (pitch_rows < 0) pitch_rows = 0;
    const int16_t d =
        song::speed >= 1 ? static_cast<int16_t>(files::cell_ticks(song::speed)) : 10000;

    Writer out{file_mem};
    int32_t rest = 0; // empty columns in the pending rest (its 0 already written)
    int splits = 0;   // long-rest splits so far, never reset within a compile
    bool stopped = false;

    int32_t c = 0;
    while (c < columns && !stopped) {
        // The lowest pitch row holding a note in this column.
        const uint8_t *cell = grid + rb + 2 * c;
        int32_t r = 1;
        while (r <= pitch_rows && *cell != note_char) {
            cell += rb;
            ++r;
        }

        if (r > pitch_rows) { // an empty column
            if (rest == 0) {
                if (!out.room_for_pair()) break;
                out.word(0);
            }
            ++rest;
            if (d * rest > split_ticks) {
                if (splits == max_rest_splits) {
                    out.word(d * rest);
                    rest = 0;
                    break;
                }
                ++splits;
                out.word(d * rest);
                rest = 0;
                if (!out.room_for_pair()) break;
                // The column just counted starts the new rest as well.
                out.word(0);
                rest = 1;
            }
            ++c;
            continue;
        }

        if (rest > 0) {
            out.word(d * rest);
            rest = 0;
        }

        // Follow the note in row r; `cell` is column c + k of that row, known
        // to hold a note. Other rows are not looked at meanwhile.
        const int16_t f = song::row_freq[r - 1];
        int32_t k = 0;
        for (;;) {
            if (k * d > split_ticks) {
                // Split: the cell at c + k belongs to neither part.
                if (!out.room_for_pair()) {
                    stopped = true;
                    break;
                }
                out.pair(f, k * d);
                if (!out.room_for_pair()) {
                    stopped = true;
                    break;
                }
                out.pair(f, 0);
                c += k + 1;
                break;
            }
            ++k;
            cell += 2;
            if (c + k == columns || *cell != note_char) {
                if (!out.room_for_pair()) {
                    stopped = true;
                    break;
                }
                out.pair(f, k * d);
                c += k;
                break;
            }
        }
    }

    // A rest still open gets its duration, so the stream holds whole pairs;
    // then the rests at the end are dropped and the end pair closes it.
    if (rest > 0) out.word(d * rest);
    while (out.w >= 2 && stream_word(file_mem, out.w - 2) == 0) out.w -= 2;
    out.pair(end_freq, 0);
}

} // namespace playback
