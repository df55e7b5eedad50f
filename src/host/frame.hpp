// The frame every host presents, composed in one step: the text page, then
// the program's overlay layers (playhead, keyboard-entry cursor), then the
// mouse driver's text cursor, with the hardware cursor beside it. Nothing
// composed here is written back into video memory. The terminal host shows
// the frame as cells, a window host as pixels.
#pragma once

#include <cstdint>

namespace host {

struct Frame {
    static constexpr int columns = 80, rows = 25;
    // What each cell shows: attribute << 8 | CP437 character.
    uint16_t cells[columns * rows] = {};
    enum class Cursor { none, normal, solid } cursor = Cursor::none;
    int cursor_col = 0, cursor_row = 0; // 0-based
    // The overlay layers that drew on the cells, bit 1 << pc::overlay::Layer.
    unsigned layers_drawn = 0;

    uint8_t ch(int col, int row) const { return cells[row * columns + col] & 0xFF; }
    uint8_t attr(int col, int row) const { return cells[row * columns + col] >> 8; }
};

// The mouse driver's text cursor: drawn over its cell when shown, as
// (cell AND screen mask) XOR cursor mask.
struct MouseCursor {
    bool shown = false;
    int col = 0, row = 0; // 0-based cell
    uint16_t screen_mask = 0x77FF, cursor_mask = 0x7700;
};

// The frame for `page` (80 x 25 cells of character, attribute) with the
// installed overlay layers and the mouse cursor `mouse` over it. The
// hardware cursor is left as `out` has it.
void compose(Frame &out, const uint8_t *page, const MouseCursor &mouse);

// The frame of the emulated PC as it stands: its page, overlays, mouse
// cursor and hardware cursor.
void compose_current(Frame &out);

} // namespace host
