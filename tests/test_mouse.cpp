// The mouse module over the emulated driver: text positions, limits,
// buttons, visibility and the calls nothing else makes.
#include "mouse/mouse1.hpp"
#include "pc/mouse_driver.hpp"
#include "support/testing.hpp"

#include <gtest/gtest.h>

namespace {

// Input goes in through host_input as pixels and a button mask, and comes back through the mouse
// module as text cells. SetUp resets the driver before each test and keeps what the reset
// reported.
struct Mouse : ::testing::Test {
    host::Headless m;
    int status = 0, buttons = 0;
    void SetUp() override { mouse::mouse_reset(&status, &buttons); }
    // The order is the two button states, then column, then row.
    std::array<int, 4> sample() {
        std::array<int, 4> s{};
        mouse::mouse_status(&s[0], &s[1], &s[2], &s[3]);
        return s;
    }
};

TEST_F(Mouse, ResetReportsADriverWithTwoButtons) {
    EXPECT_EQ(status, -1);
    EXPECT_EQ(buttons, 2);
}

TEST_F(Mouse, ColumnsCountFromZeroAndRowsFromOne) {
    pc::mouse_driver::host_input(0, 0, 0);
    EXPECT_EQ(sample(), (std::array<int, 4>{0, 0, 0, 1}));
    // Cells are 8 pixels: 639 / 8 = 79, and 199 / 8 = 24, plus 1 for rows counted from one.
    pc::mouse_driver::host_input(639, 199, 3);
    EXPECT_EQ(sample(), (std::array<int, 4>{1, 1, 79, 25}));
}

TEST_F(Mouse, TheEditorsLimitsClampWhatIsReported) {
    // The pixel limits come out as columns 15 to 78 and rows 6 to 20. A point inside them is only
    // converted: (130, 60) is column 16, row 8.
    mouse::mouse_set_win(120, 624, 40, 152);
    struct Case {
        int x, y, column, row;
    } cases[] = {{0, 0, 15, 6}, {639, 199, 78, 20}, {130, 60, 16, 8}, {624, 152, 78, 20}};
    for (auto c : cases) {
        pc::mouse_driver::host_input(c.x, c.y, 0);
        auto s = sample();
        EXPECT_EQ(s[2], c.column) << c.x;
        EXPECT_EQ(s[3], c.row) << c.y;
    }
}

TEST_F(Mouse, APressThatStartsOutsideTheLimitsWaitsForItsRelease) {
    mouse::mouse_set_win(120, 624, 40, 152);
    // Row pixel 176 lies below the limit of 152, so this press begins outside.
    pc::mouse_driver::host_input(40 * 8, 22 * 8, 1); // on the menu bar
    EXPECT_EQ(sample()[0], 0);
    pc::mouse_driver::host_input(40 * 8, 10 * 8, 1); // dragged into the grid
    EXPECT_EQ(sample()[0], 0);
    pc::mouse_driver::host_input(40 * 8, 10 * 8, 0);
    pc::mouse_driver::host_input(40 * 8, 10 * 8, 1); // a fresh press inside
    EXPECT_EQ(sample()[0], 1);
}

// The cursor shows only at count 0. From -1, hide gives -2 and two shows bring it to 0. The third
// show must leave it there: at 1, the last hide would still leave the cursor visible.
TEST_F(Mouse, VisibilityIsACount) {
    EXPECT_FALSE(pc::mouse_driver::cursor_visible()); // reset leaves -1
    mouse::hide_mouse();
    mouse::show_mouse();
    EXPECT_FALSE(pc::mouse_driver::cursor_visible());
    mouse::show_mouse();
    EXPECT_TRUE(pc::mouse_driver::cursor_visible());
    mouse::show_mouse(); // never above 0
    mouse::hide_mouse();
    EXPECT_FALSE(pc::mouse_driver::cursor_visible());
}

TEST_F(Mouse, VersionPressDataSensitivityAndPage) {
    double version = 0;
    int type = 0, irq = -1;
    mouse::get_mouse_version(&version, &type, &irq);
    EXPECT_DOUBLE_EQ(version, 8.2);
    EXPECT_EQ(type, 4);

    // Mask 2 is the button that mouse_press knows as 1. The release in between makes the second
    // input a new press, and the position reported is that press's: 200 / 8 = 25, 16 / 8 + 1 = 3.
    pc::mouse_driver::host_input(100, 80, 2);
    pc::mouse_driver::host_input(100, 80, 0);
    pc::mouse_driver::host_input(200, 16, 2);
    int state, presses, column, row;
    mouse::mouse_press(1, &state, &presses, &column, &row);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(presses, 2);
    EXPECT_EQ(column, 25);
    EXPECT_EQ(row, 3);
    mouse::mouse_press(1, &state, &presses, &column, &row);
    EXPECT_EQ(presses, 0) << "the count restarts after each query";

    mouse::mouse_sensitive(30, 30, 30);
    EXPECT_EQ(pc::mouse_driver::sensitivity_horizontal(), 30);
    mouse::setpage_mouse(1);
    EXPECT_EQ(pc::mouse_driver::display_page(), 1);
    mouse::set_graphix_mouse(&mouse::curs_note); // accepted; text mode keeps its cursor
}

// This stands outside the fixture because the mouse must be taken away before the reset, which
// SetUp would already have done. Two shows would reveal the cursor if a driver were present.
TEST(MouseAbsent, ResetSaysNoDriver) {
    host::Headless m;
    m.set_mouse_present(false);
    int status = 7, buttons = 7;
    mouse::mouse_reset(&status, &buttons);
    EXPECT_EQ(status, 0);
    mouse::show_mouse();
    mouse::show_mouse();
    EXPECT_FALSE(pc::mouse_driver::cursor_visible());
}

} // namespace
