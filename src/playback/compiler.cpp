#include "playback/compiler.hpp"

#include "files/song_file.hpp"

#include "playback/note_stream.hpp"
#include "song/grid.hpp"
#include "song/pitch.hpp"

namespace playback {

int32_t pair_columns[max_pairs];
int16_t compiled_cell_ticks = 0;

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
    int32_t *columns; // where each pair starts, or null
    int32_t w = 0;
    bool room_for_pair() const { return w + 2 <= body_words; }
    void word(int32_t value) { set_stream_word(stream, w++, static_cast<int16_t>(value)); }
    // The pair about to be written starts at grid column `column`.
    void starts_at(int32_t column) const {
        if (columns) columns[w / 2] = column;
    }
    void pair(int32_t freq, int32_t ticks) {
        word(freq);
        word(ticks);
    }
};
// What the scan reads of a song besides its cells.
struct Shape {
    int32_t row_bytes;
    int16_t grid_rows, speed;
    const int16_t *row_freq;
};

// The main scan over columns [first, end) of the grid into `stream`; the
// pairs' columns go to `pair_starts` and the cell's ticks to `cell` when
// they are given.
void scan(const uint8_t *grid, const Shape &shape, uint8_t *stream, int32_t *pair_starts,
          int16_t *cell, int32_t first, int32_t end, bool keep_trailing_rests) {
    using song::note_char;
    if (grid == nullptr || stream == nullptr) return;

    // A shape outside the sizes the editor allows is read only as far as
    // the block and the pitch table reach.
    const int32_t rb = shape.row_bytes;
    const int32_t columns = rb > 0 ? rb / 2 : 0;
    int32_t pitch_rows = shape.grid_rows - 2;
    if (pitch_rows > song::max_pitch_rows) pitch_rows = song::max_pitch_rows;
    if (rb > 0 && pitch_rows > song::grid_bytes / rb - 1) pitch_rows = song::grid_bytes / rb - 1;
    if (pitch_rows < 0) pitch_rows = 0;
    const int16_t d = shape.speed >= 1 ? static_cast<int16_t>(cell_ticks(shape.speed)) : 10000;
    if (cell) *cell = d;
    const int32_t stop_at = end < columns ? end : columns;

    Writer out{stream, pair_starts};
    int32_t rest = 0; // empty columns in the pending rest (its 0 already written)
    int splits = 0;   // long-rest splits so far, never reset within a compile
    bool stopped = false;

    int32_t c = first < 0 ? 0 : first;
    while (c < stop_at && !stopped) {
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
                out.starts_at(c);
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
                out.starts_at(c);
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
        const int16_t f = shape.row_freq[r - 1];
        int32_t k = 0;
        for (;;) {
            if (k * d > split_ticks) {
                // Split: the cell at c + k belongs to neither part.
                if (!out.room_for_pair()) {
                    stopped = true;
                    break;
                }
                out.starts_at(c);
                out.pair(f, k * d);
                if (!out.room_for_pair()) {
                    stopped = true;
                    break;
                }
                out.starts_at(c + k);
                out.pair(f, 0);
                c += k + 1;
                break;
            }
            ++k;
            cell += 2;
            if (c + k == stop_at || *cell != note_char) {
                if (!out.room_for_pair()) {
                    stopped = true;
                    break;
                }
                out.starts_at(c);
                out.pair(f, k * d);
                c += k;
                break;
            }
        }
    }

    // A rest still open gets its duration, so the stream holds whole pairs;
    // then the rests at the end are dropped and the end pair closes it.
    if (rest > 0) out.word(d * rest);
    // A dropped rest leaves its column to the end pair: where the song stops.
    out.starts_at(c < stop_at ? c : stop_at);
    if (!keep_trailing_rests)
        while (out.w >= 2 && stream_word(stream, out.w - 2) == 0) out.w -= 2;
    out.pair(end_freq, 0);
}

// The program's own song into file_mem, with the columns the playhead reads.
void scan_song(int32_t first, int32_t end, bool keep_trailing_rests) {
    const Shape shape{song::row_bytes, song::grid_rows, song::speed, song::row_freq};
    scan(song::screen_mem, shape, file_mem, pair_columns, &compiled_cell_ticks, first, end,
         keep_trailing_rests);
}
} // namespace

void format_grid(const uint8_t *grid, const files::Settings &settings, uint8_t *out) {
    int16_t pitches[song::max_pitch_rows];
    const int16_t rows = files::rows_for(settings);
    song::row_pitches(settings.scale_mode, settings.scale_low, settings.scale_step, rows, pitches);
    const Shape shape{song::row_bytes_for(rows), rows, settings.speed, pitches};
    scan(grid, shape, out, nullptr, nullptr, 0, INT32_MAX, false);
}

void format_song() {
    scan_song(0, INT32_MAX, false);
}

void format_song_from(int32_t first) {
    scan_song(first, INT32_MAX, false);
}

void format_stretch(int32_t first, int32_t end) {
    scan_song(first, end, true);
}

} // namespace playback
