// The composed frame as a VGA paints it: 8 x 16 glyphs of the console font
// in the 16-colour palette, the hardware cursor and blinking characters at
// the VGA's rates. What every host that shows pixels paints (the window, the
// page), and the palette the terminal matches its colours to.
#pragma once

#include "host/frame.hpp"
#include "host/window/font.hpp"

#include <cstdint>

namespace host {

// The VGA palette's RGB for PC colour c, as 0xRRGGBB.
uint32_t vga_rgb(int pc_colour);

constexpr int page_width = Frame::columns * Font::width; // 640
constexpr int page_height = Frame::rows * Font::height;  // 400

// What blinks is shown at this moment: the hardware cursor, and the
// characters whose attribute has the blink bit. A VGA blinks the cursor
// every 8 frames at 70 Hz and characters every 16.
struct Blink {
    bool cursor_on = true;
    bool text_on = true;
    bool operator==(const Blink &) const = default;
};
Blink blink_at(uint64_t ns);
// The first time after `ns` at which blink_at() gives something else.
uint64_t next_blink_change(uint64_t ns);

// The frame as page_width x page_height pixels of 0xAARRGGBB. Attribute bit
// 7 blinks the character (the background has 8 colours), as a VGA does with
// blinking enabled; the cursor is drawn in its cell's foreground colour,
// scan lines 13 and 14 when normal, the whole cell when solid.
void paint_frame(const Frame &frame, const Font &font, Blink blink, uint32_t *pixels);

// Whether anything on the frame blinks (so that the picture changes with time).
bool frame_blinks(const Frame &frame);

} // namespace host
