// The song grid's rows and markers, and the pitch of every row.
#include "song/grid.hpp"
#include "song/pitch.hpp"
#include "support/testing.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Lays the song's grid over a plain vector, so the tests can look at each byte. A cell is two
// bytes, character then attribute, and rows stand row_bytes apart.
struct Grid : ::testing::Test {
    host::Headless m;
    std::vector<uint8_t> block = std::vector<uint8_t>(song::grid_bytes);
    void SetUp() override {
        song::reset_state();
        song::screen_mem = block.data();
        // The row count and row_bytes must change together, because ch and at find a cell through
        // row_bytes: cell 20 of row 5 is at 5 * 7894 + 40.
        set_rows(38);
        song::speed = 32;
    }
    void TearDown() override { song::reset_state(); }
    static void set_rows(int16_t rows) {
        song::grid_rows = rows;
        song::row_bytes = song::row_bytes_for(rows);
    }
    uint8_t ch(int row, int32_t cell) const { return block[row * song::row_bytes + 2 * cell]; }
    uint8_t at(int row, int32_t cell) const { return block[row * song::row_bytes + 2 * cell + 1]; }
};

// A row gets its share of 300,000 bytes, rounded down to an even count so that no cell is split:
// 300000 / 98 is 3061, which becomes 3060.
TEST_F(Grid, RowSizesAreEvenShares) {
    struct Case {
        int16_t rows;
        int32_t bytes;
    } cases[] = {{38, 7894}, {98, 3060}, {26, 11538}, {17, 17646}};
    for (auto c : cases) EXPECT_EQ(song::row_bytes_for(c.rows), c.bytes) << c.rows;
}

TEST_F(Grid, BarMarkersStandOnTheLastCellOfEveryBar) {
    song::set_bars();
    int markers = 0;
    for (int32_t k = 0; k < 3947; ++k) {
        bool bar = ch(0, k) == song::bar_char;
        markers += bar;
        // Cells count from 0, so at speed 32 the first marker is on cell 31. The 3947 cells hold
        // 123 full bars, and the 11 cells after 3935 get no marker.
        EXPECT_EQ(bar, (k + 1) % 32 == 0) << k;
        EXPECT_EQ(at(0, k), bar ? 0x14 : 0x1F);
        EXPECT_EQ(ch(37, k), ' ');
        EXPECT_EQ(at(37, k), 0x1F);
    }
    EXPECT_EQ(markers, 123);
    EXPECT_EQ(ch(0, 3935), song::bar_char);
    EXPECT_EQ(ch(0, 3946), ' ');
    EXPECT_EQ(ch(1, 0), 0) << "pitch rows untouched";
}

TEST_F(Grid, AtSpeedOneEveryCellIsABar) {
    song::speed = 1;
    song::set_bars();
    for (int32_t k = 0; k < 3947; ++k) ASSERT_EQ(ch(0, k), song::bar_char) << k;
}

TEST_F(Grid, BarLocationFromTheView) {
    // view_col counts bytes: 2000 is cell 1000, and 1000 / 32 gives bar 31 with 8 cells over.
    song::view_col = 2000;
    song::get_bar_loc();
    EXPECT_EQ(song::bar_number, 31);
    EXPECT_EQ(song::bar_offset, 8);
}

TEST_F(Grid, ClearingEmptiesEverythingAndSaysSo) {
    song::set_bars();
    block[5 * song::row_bytes + 40] = song::note_char;
    song::view_col = 400;
    m.run([] { song::clear_mus_mem(); });
    // Runs to grid_bytes, past the last row: 38 * 7894 is 299,972, so the 28 spare bytes must be
    // cleared too.
    for (int32_t i = 0; i < song::grid_bytes; i += 2) {
        ASSERT_EQ(block[i], 0x07) << i;
        ASSERT_EQ(block[i + 1], 0x1F) << i;
    }
    EXPECT_EQ(song::view_col, 0);
    EXPECT_EQ(m.text(16, 21, 30), "CLEARING *****  one moment....");
    EXPECT_EQ(m.attr(16, 21) & 0x0F, 14);
}

TEST(Pitch, DefaultScale) {
    song::reset_state();
    song::grid_rows = 38;
    song::scale_low = 3;
    song::set_sound_values();
    // Row 0 is a marker row without a pitch, so row r has its pitch at index r - 1, but its name
    // at r % 12.
    EXPECT_EQ(song::row_freq[0], 69);   // row 1, C#
    EXPECT_EQ(song::row_freq[11], 131); // row 12, C
    EXPECT_EQ(song::row_freq[20], 220); // row 21, A
    EXPECT_EQ(song::row_freq[35], 523); // row 36, C
    for (int i = 36; i < 96; ++i) EXPECT_EQ(song::row_freq[i], 0) << i;
    EXPECT_STREQ(song::notes[1 % 12], "C#");
    EXPECT_STREQ(song::notes[11 % 12], "B ");
    EXPECT_STREQ(song::notes[12 % 12], "C ");
}

TEST(Pitch, EightOctavesUseTheWholeTable) {
    song::reset_state();
    song::grid_rows = 98;
    song::scale_low = 1;
    song::set_sound_values();
    EXPECT_EQ(song::row_freq[0], 16);
    EXPECT_EQ(song::row_freq[4], 21); // named "F " though the table skips 22 Hz
    EXPECT_EQ(song::row_freq[46], 245);
    EXPECT_EQ(song::row_freq[75], 1329);
    EXPECT_EQ(song::row_freq[95], 4186);
}

TEST(Pitch, UserScaleAndUnknownMode) {
    song::reset_state();
    song::grid_rows = 38;
    song::scale_mode = 2;
    song::scale_low = 100;
    song::scale_step = 10;
    song::set_sound_values();
    for (int i = 0; i < 36; ++i) EXPECT_EQ(song::row_freq[i], 100 + 10 * i);
    EXPECT_EQ(song::row_freq[36], 0);

    song::scale_mode = 1; // leaves the table as it is
    song::scale_low = 500;
    song::set_sound_values();
    EXPECT_EQ(song::row_freq[0], 100);
}

} // namespace
