/*
 * Builds the picture a host shows from the PC's state. compose_current() reads the mouse driver
 * and the video state and passes them to compose(), which fills the cells in layers. The order
 * matters: the mouse masks act on whatever the overlays left in the cell.
 */
#include "host/frame.hpp"

#include "pc/mouse_driver.hpp"
#include "pc/overlay.hpp"
#include "pc/video.hpp"

namespace host {

namespace {
Frame::Cursor frame_cursor(pc::video::CursorShape s) {
    switch (s) {
    case pc::video::CursorShape::none: return Frame::Cursor::none;
    case pc::video::CursorShape::solid: return Frame::Cursor::solid;
    case pc::video::CursorShape::normal: return Frame::Cursor::normal;
    }
    return Frame::Cursor::normal;
}
} // namespace

void compose(Frame &out, const uint8_t *page, const MouseCursor &mouse) {
    // The page holds the character first, then the attribute: bytes 0x41, 0x07 become 0x0741.
    for (int i = 0; i < Frame::columns * Frame::rows; ++i)
        out.cells[i] = static_cast<uint16_t>(page[2 * i] | page[2 * i + 1] << 8);
    out.layers_drawn = pc::overlay::paint(out.cells);
    if (mouse.shown && mouse.col >= 0 && mouse.col < Frame::columns && mouse.row >= 0 &&
        mouse.row < Frame::rows) {
        uint16_t &cell = out.cells[mouse.row * Frame::columns + mouse.col];
        // With the default masks 0x0741 becomes 0x7041, so the cell shows in reverse.
        cell = static_cast<uint16_t>((cell & mouse.screen_mask) ^ mouse.cursor_mask);
    }
}

void compose_current(Frame &out) {
    MouseCursor m;
    m.shown = pc::mouse_driver::cursor_visible();
    m.col = pc::mouse_driver::x() / 8;
    m.row = pc::mouse_driver::y() / 8;
    m.screen_mask = pc::mouse_driver::text_screen_mask();
    m.cursor_mask = pc::mouse_driver::text_cursor_mask();
    compose(out, pc::video::text_page(), m);
    const pc::video::Cursor &c = pc::video::cursor();
    out.cursor = frame_cursor(c.shape);
    out.cursor_col = c.col;
    out.cursor_row = c.row;
}

} // namespace host
