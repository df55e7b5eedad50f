/*
 * Turns a composed frame into pixels. The caller gets the blink phases from blink_at() and hands
 * them to paint_frame(); frame_blinks() and next_blink_change() tell it whether and when to paint
 * again. The phases depend on the time alone, so no state is kept between calls.
 */
#include "host/pixels.hpp"

namespace host {
namespace {
constexpr uint32_t vga[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// Mode 3's timing: 900 dots of a 28.322 MHz clock a line, 449 lines.
constexpr uint64_t vga_frame_ns = 14268060;
// About 114 ms for each cursor phase and 228 ms for each text phase.
constexpr uint64_t cursor_half_ns = 8 * vga_frame_ns;
constexpr uint64_t text_half_ns = 16 * vga_frame_ns;
constexpr int normal_cursor_first = 13, normal_cursor_last = 14;

uint32_t argb(int pc_colour) {
    return 0xFF000000u | vga_rgb(pc_colour);
}

bool cursor_inside(const Frame &f) {
    return f.cursor != Frame::Cursor::none && f.cursor_col >= 0 && f.cursor_col < Frame::columns &&
           f.cursor_row >= 0 && f.cursor_row < Frame::rows;
}
} // namespace

uint32_t vga_rgb(int c) {
    return vga[c & 15];
}

Blink blink_at(uint64_t ns) {
    return {(ns / cursor_half_ns) % 2 == 0, (ns / text_half_ns) % 2 == 0};
}

uint64_t next_blink_change(uint64_t ns) {
    // The text's half period is two of the cursor's: the cursor's edges are
    // all the edges there are.
    return (ns / cursor_half_ns + 1) * cursor_half_ns;
}

// A cursor outside the page does not count, as paint_frame() never draws it.
bool frame_blinks(const Frame &f) {
    if (cursor_inside(f)) return true;
    for (uint16_t cell : f.cells)
        if (cell & 0x8000) return true;
    return false;
}

void paint_frame(const Frame &f, const Font &font, Blink blink, uint32_t *pixels) {
    for (int row = 0; row < Frame::rows; ++row) {
        for (int col = 0; col < Frame::columns; ++col) {
            uint8_t ch = f.ch(col, row), attr = f.attr(col, row);
            // Attribute 0x1E gives colour 14 on colour 1; bit 7 is masked out of the background.
            uint32_t fg = argb(attr & 15), bg = argb((attr >> 4) & 7);
            bool hidden = (attr & 0x80) && !blink.text_on;
            // An empty range: no scan line passes the test below unless the cursor is in this
            // cell.
            int first = Font::height, last = -1;
            if (blink.cursor_on && cursor_inside(f) && f.cursor_col == col && f.cursor_row == row) {
                first = f.cursor == Frame::Cursor::solid ? 0 : normal_cursor_first;
                last = f.cursor == Frame::Cursor::solid ? Font::height - 1 : normal_cursor_last;
            }
            uint32_t *out = pixels + row * Font::height * page_width + col * Font::width;
            for (int y = 0; y < Font::height; ++y, out += page_width) {
                uint8_t bits = hidden ? 0 : font.glyphs[ch][y];
                // Comes after the blink test, so the cursor shows even over a hidden character.
                if (y >= first && y <= last) bits = 0xFF;
                for (int x = 0; x < Font::width; ++x) out[x] = (bits & (0x80 >> x)) ? fg : bg;
            }
        }
    }
}

} // namespace host
