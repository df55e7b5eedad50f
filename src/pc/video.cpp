/*
 * Fills the text page in place with blank cells; a reference from cursor() outlives reset, which
 * assigns to the same object.
 */
#include "pc/video.hpp"

#include "pc/memory.hpp"

namespace pc::video {
namespace {
Cursor hardware_cursor;
}

uint8_t *text_page() {
    return mem::far_ptr(mem::colour_text_segment, 0);
}

Cursor &cursor() {
    return hardware_cursor;
}

void reset() {
    uint8_t *page = text_page();
    for (int i = 0; i < columns * rows; ++i) {
        page[i * 2] = ' ';
        page[i * 2 + 1] = 0x07;
    }
    hardware_cursor = Cursor{};
}

} // namespace pc::video
