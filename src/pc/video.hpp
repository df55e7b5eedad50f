// The colour text adapter in mode 3: an 80 x 25 page of (CP437 character,
// attribute) cells at B800:0000, and the hardware cursor. The display hosts
// show this page; the program writes it directly or through the console.
#pragma once

#include <cstdint>

namespace pc::video {

constexpr int columns = 80;
constexpr int rows = 25;
constexpr int page_bytes = columns * rows * 2;
constexpr uint8_t text_mode = 3; // C80, what the console reports

// The displayed page (B800:0000).
uint8_t *text_page();

inline uint8_t &char_at(int col, int row) {
    return text_page()[(row * columns + col) * 2];
}
inline uint8_t &attr_at(int col, int row) {
    return text_page()[(row * columns + col) * 2 + 1];
}

enum class CursorShape : uint8_t { none = 0, solid = 1, normal = 2 };

struct Cursor {
    int col = 0; // 0-based screen position
    int row = 0;
    CursorShape shape = CursorShape::normal;
};
Cursor &cursor();

// Power-on state: a blank page in light grey on black, cursor home.
void reset();

} // namespace pc::video
