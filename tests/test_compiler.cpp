// The song compiler: the grid, column by column, into (frequency, duration)
// pairs ending with (4, 0).
#include "playback/compiler.hpp"
#include "playback/note_stream.hpp"
#include "song/grid.hpp"
#include "song/pitch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using Pair = std::pair<int16_t, int16_t>;
using Stream = std::vector<Pair>;

constexpr size_t guard_bytes = 4096;
constexpr uint8_t guard_fill = 0xA5;

struct Compiler : ::testing::Test {
    // Exactly the block's size, so that a read past it shows under ASan.
    std::vector<uint8_t> grid = std::vector<uint8_t>(song::grid_bytes);
    // The buffer and a guard region behind it that nothing may touch.
    std::vector<uint8_t> buffer =
        std::vector<uint8_t>(playback::file_mem_bytes + guard_bytes, guard_fill);

    void SetUp() override {
        song::reset_state();
        for (size_t i = 0; i < grid.size(); i += 2) {
            grid[i] = song::empty_char;
            grid[i + 1] = song::empty_attr;
        }
        song::screen_mem = grid.data();
        playback::file_mem = buffer.data();
        song::scale_mode = 0;
        song::scale_low = 3;
        shape(38);
        song::speed = 32;
    }
    void TearDown() override {
        song::reset_state();
        playback::file_mem = nullptr;
    }

    static void shape(int16_t rows) {
        song::grid_rows = rows;
        song::row_bytes = song::row_bytes_for(rows);
        song::set_sound_values();
    }
    void note(int row, int32_t from, int32_t cells) {
        for (int32_t k = from; k < from + cells; ++k) {
            grid[row * song::row_bytes + 2 * k] = song::note_char;
            grid[row * song::row_bytes + 2 * k + 1] = song::note_attr;
        }
    }
    static int16_t freq(int row) { return song::row_freq[row - 1]; }

    // The stream up to and including its end pair.
    Stream compile() {
        playback::format_song();
        Stream s;
        for (int32_t i = 0; i + 1 < playback::file_mem_bytes / 2; i += 2) {
            s.emplace_back(playback::stream_word(buffer.data(), i),
                           playback::stream_word(buffer.data(), i + 1));
            if (s.back().first == playback::end_freq) break;
        }
        return s;
    }
    bool guard_intact() const {
        for (size_t i = playback::file_mem_bytes; i < buffer.size(); ++i)
            if (buffer[i] != guard_fill) return false;
        return true;
    }
};

TEST_F(Compiler, EmptyGridIsTheEndPairAlone) {
    EXPECT_EQ(compile(), (Stream{{4, 0}}));
}

TEST_F(Compiler, LeadingRestThenShortNoteMarkedOrNot) {
    note(5, 10, 3);
    grid[5 * song::row_bytes + 2 * 11 + 1] = song::marked_attr; // a block mark plays no part
    // A cell that looks like a note but holds another character is empty.
    grid[5 * song::row_bytes + 2 * 13 + 1] = song::note_attr;
    EXPECT_EQ(compile(), (Stream{{0, 3120}, {freq(5), 936}, {4, 0}}));
}

TEST_F(Compiler, LongNotesLoseOneCellAtEachSplit) {
    note(1, 0, 200);
    EXPECT_EQ(compile(), (Stream{{freq(1), 28080},
                                 {freq(1), 0},
                                 {freq(1), 28080},
                                 {freq(1), 0},
                                 {freq(1), 5616},
                                 {4, 0}}));

    // At speed 1 a cell is 10000 ticks: the split comes after three cells.
    SetUp();
    song::speed = 1;
    note(1, 0, 5);
    EXPECT_EQ(compile(), (Stream{{freq(1), 30000}, {freq(1), 0}, {freq(1), 10000}, {4, 0}}));
}

TEST_F(Compiler, LongRestsCountTheSplitColumnTwice) {
    note(2, 0, 1);
    note(2, 301, 1);
    EXPECT_EQ(compile(), (Stream{{freq(2), 312},
                                 {0, 28080},
                                 {0, 28080},
                                 {0, 28080},
                                 {0, 10296},
                                 {freq(2), 312},
                                 {4, 0}}));
}

TEST_F(Compiler, TheSixthLongRestEndsTheSong) {
    // 600 silent columns: splits at the 90th, 179th, 268th, 357th and 446th;
    // at the 535th the scan stops and the trailing rests are dropped.
    note(2, 0, 1);
    note(3, 601, 4);
    EXPECT_EQ(compile(), (Stream{{freq(2), 312}, {4, 0}}));

    // The count runs over the whole song: three splits in a 300-column rest,
    // two in a 200-column one, and the next rest to pass the limit ends it.
    SetUp();
    note(2, 0, 1);
    note(3, 301, 1);
    note(4, 502, 1);
    note(5, 603, 1);
    EXPECT_EQ(compile(), (Stream{{freq(2), 312},
                                 {0, 28080},
                                 {0, 28080},
                                 {0, 28080},
                                 {0, 10296},
                                 {freq(3), 312},
                                 {0, 28080},
                                 {0, 28080},
                                 {0, 6864},
                                 {freq(4), 312},
                                 {4, 0}}));
}

TEST_F(Compiler, OfNotesStartingTogetherTheLowestSoundsThenTheLongerIsPickedUp) {
    note(3, 0, 2);
    note(8, 0, 6);
    EXPECT_EQ(compile(), (Stream{{freq(3), 624}, {freq(8), 1248}, {4, 0}}));
}

TEST_F(Compiler, ANoteHeldIntoTheLastColumnEndsWithTheRow) {
    // Eight octaves: 98 rows of 1,530 cells; the top pitch row at 4,186 Hz.
    song::scale_low = 1;
    shape(98);
    song::speed = 250; // 40 ticks a cell, a long rest splits at 701 cells
    note(96, 1500, 30);
    EXPECT_EQ(freq(96), 4186);
    EXPECT_EQ(compile(), (Stream{{0, 28040}, {0, 28040}, {0, 4000}, {4186, 1200}, {4, 0}}));
}

// The column each pair of the last compile starts at, the end pair's too.
std::vector<int32_t> columns_of(const Stream &s) {
    return std::vector<int32_t>(playback::pair_columns, playback::pair_columns + s.size());
}

TEST_F(Compiler, EveryPairIsMappedToTheColumnItStartsAtBesideTheStream) {
    // Split notes: the lost cell starts the pair of duration 0.
    note(1, 0, 200);
    Stream s = compile();
    EXPECT_EQ(columns_of(s), (std::vector<int32_t>{0, 90, 91, 181, 182, 200}));
    EXPECT_EQ(playback::compiled_cell_ticks, 312);

    // Split rests: each new rest starts at the column counted twice.
    SetUp();
    note(2, 0, 1);
    note(2, 301, 1);
    s = compile();
    ASSERT_EQ(s.size(), 7u);
    EXPECT_EQ(columns_of(s), (std::vector<int32_t>{0, 1, 90, 179, 268, 301, 302}));

    // Trailing rests dropped: the end pair stands where the last note ends.
    SetUp();
    note(4, 3, 2);
    s = compile();
    EXPECT_EQ(s, (Stream{{0, 936}, {freq(4), 624}, {4, 0}}));
    EXPECT_EQ(columns_of(s), (std::vector<int32_t>{0, 3, 5}));
}

TEST_F(Compiler, FromAColumnIsTheSongAsIfItBeganThere) {
    for (int32_t k = 0; k < 900; ++k)
        if ((k * 7) % 11 < 5) note(1 + (k * 5) % 30, k, 1 + k % 4);
    for (int32_t from : {0, 1, 37, 250, 600, 3946}) {
        SCOPED_TRACE(from);
        playback::format_song_from(from);
        std::vector<uint8_t> played(buffer.begin(), buffer.begin() + playback::file_mem_bytes);
        std::vector<int32_t> columns(playback::pair_columns,
                                     playback::pair_columns + playback::max_pairs);
        // The same grid with its first `from` columns taken out, played whole.
        std::vector<uint8_t> whole = grid;
        for (int r = 0; r < song::grid_rows; ++r) {
            uint8_t *row = grid.data() + r * song::row_bytes;
            std::memmove(row, row + 2 * from, static_cast<size_t>(song::row_bytes - 2 * from));
            for (int32_t k = song::row_bytes / 2 - from; k < song::row_bytes / 2; ++k) {
                row[2 * k] = song::empty_char;
                row[2 * k + 1] = song::empty_attr;
            }
        }
        Stream shifted = compile();
        EXPECT_TRUE(
            std::equal(played.begin(), played.begin() + 4 * shifted.size(), buffer.begin()));
        for (size_t i = 0; i < shifted.size(); ++i)
            EXPECT_EQ(columns[i], playback::pair_columns[i] + from) << i;
        grid = whole;
        song::screen_mem = grid.data();
    }
}

TEST_F(Compiler, AStretchKeepsTheRestsAtItsEndAndCutsANoteAtIt) {
    note(5, 10, 5);
    note(8, 20, 10);
    struct Case {
        int32_t first, end;
        Stream stream;
        std::vector<int32_t> columns;
    } cases[] = {
        {10,
         40,
         {{freq(5), 1560}, {0, 1560}, {freq(8), 3120}, {0, 3120}, {4, 0}},
         {10, 15, 20, 30, 40}},
        {12, 25, {{freq(5), 936}, {0, 1560}, {freq(8), 1560}, {4, 0}}, {12, 15, 20, 25}},
        {0, 5, {{0, 1560}, {4, 0}}, {0, 5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.first);
        playback::format_stretch(c.first, c.end);
        Stream s;
        for (int32_t i = 0; s.empty() || s.back().first != playback::end_freq; i += 2)
            s.emplace_back(playback::stream_word(buffer.data(), i),
                           playback::stream_word(buffer.data(), i + 1));
        EXPECT_EQ(s, c.stream);
        EXPECT_EQ(columns_of(s), c.columns);
    }
}

TEST_F(Compiler, NothingIsWrittenPastTheBufferWhateverTheGridShape) {
    // Alternate notes in every column: one pair a column.
    struct Case {
        int16_t rows;
        int32_t row_bytes;
        size_t pairs; // end pair included
    } cases[] = {
        {17, 17646, 8824},  // the longest rows the editor allows: it fits
        {3, 100000, 15000}, // one pitch row of 50,000 cells: cut where the end pair fits
        {2, 150000, 1},     // no pitch rows at all
        {38, 300000, 1},    // rows that do not fit the block are not read
        {120, 2500, 1250},  // more rows than pitches: the lowest 96 only
    };
    for (const Case &c : cases) {
        SetUp();
        song::grid_rows = c.rows;
        song::row_bytes = c.row_bytes;
        song::set_sound_values();
        int row = c.rows >= 3 ? 1 : 0;
        if (c.rows > 98) note(110, 1, 1); // not a pitch row the table covers
        if (int64_t{c.rows} * c.row_bytes <= song::grid_bytes)
            for (int32_t k = 0; k < c.row_bytes / 2; k += 2) note(row, k, 1);
        Stream s = compile();
        ASSERT_EQ(s.size(), c.pairs) << c.rows;
        EXPECT_EQ(s.back(), (Pair{4, 0})) << c.rows;
        EXPECT_TRUE(guard_intact()) << c.rows;
        for (size_t i = 0; i + 1 < s.size(); ++i) {
            Pair expected = i % 2 == 0 ? Pair{freq(1), 312} : Pair{0, 312};
            ASSERT_EQ(s[i], expected) << c.rows << " pair " << i;
        }
    }
}

} // namespace
