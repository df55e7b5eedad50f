// The frame a host shows: the page, the overlay layers over it in order, the
// mouse cursor on top, and video memory left as the program wrote it.
#include "host/headless.hpp"
#include "pc/mouse_driver.hpp"
#include "pc/overlay.hpp"
#include "pc/video.hpp"

#include <gtest/gtest.h>

namespace {

void column_five_red(uint16_t *cells) {
    for (int row = 0; row < 25; ++row)
        cells[row * 80 + 4] = static_cast<uint16_t>((cells[row * 80 + 4] & 0xFF) | 0x4F00);
}
void star_at_row_three(uint16_t *cells) {
    cells[2 * 80 + 4] = 0x0E2A;
}

TEST(Frame, LayersDrawInOrderUnderTheMouseCursorAndNeverIntoVideoMemory) {
    host::Headless m;
    pc::video::char_at(4, 1) = 'A';
    pc::video::attr_at(4, 1) = 0x1F;
    pc::overlay::set(pc::overlay::Layer::key_cursor, star_at_row_three);
    pc::overlay::set(pc::overlay::Layer::playhead, column_five_red);
    pc::Regs show;
    show.ax = 1;
    pc::int33(show);
    pc::mouse_driver::host_input(4 * 8, 1 * 8, 0);

    EXPECT_EQ(m.shown_ch(5, 2), 'A');
    EXPECT_EQ(m.shown_attr(5, 2), (0x4F & 0x77) ^ 0x77); // the mouse over the playhead
    EXPECT_EQ(m.shown_attr(5, 10), 0x4F);
    EXPECT_EQ(m.shown_ch(5, 3), '*'); // the later layer covers the earlier
    EXPECT_EQ(m.shown_attr(5, 3), 0x0E);
    EXPECT_EQ(m.shown_attr(6, 10), 0x07);
    // Video memory holds only what was written.
    EXPECT_EQ(m.attr(5, 2), 0x1F);
    EXPECT_EQ(m.attr(5, 10), 0x07);
    EXPECT_EQ(m.ch(5, 3), ' ');

    EXPECT_EQ(m.frame().layers_drawn, 3u);

    pc::overlay::set(pc::overlay::Layer::playhead, nullptr);
    pc::overlay::set(pc::overlay::Layer::key_cursor, nullptr);
    EXPECT_EQ(m.shown_attr(5, 10), 0x07);
    EXPECT_EQ(m.frame().layers_drawn, 0u);
}

// The frame says which layers drew on it: an installed layer that changed
// no cell (a playhead out of the view) did not.
TEST(Frame, SaysWhichLayersDrewOnIt) {
    host::Headless m;
    pc::video::char_at(0, 2) = '*';
    pc::video::attr_at(0, 2) = 0x0E;
    struct Case {
        pc::overlay::Painter playhead, key_cursor;
        unsigned drawn;
    } cases[] = {
        {column_five_red, nullptr, 1u},
        {nullptr, star_at_row_three, 2u},
        {[](uint16_t *) {}, star_at_row_three, 2u},
        {[](uint16_t *c) { c[2 * 80] = 0x0E2A; }, nullptr, 0u}, // what the page holds already
    };
    for (const Case &c : cases) {
        pc::overlay::set(pc::overlay::Layer::playhead, c.playhead);
        pc::overlay::set(pc::overlay::Layer::key_cursor, c.key_cursor);
        EXPECT_EQ(m.frame().layers_drawn, c.drawn);
    }
    pc::overlay::reset();
}

} // namespace
