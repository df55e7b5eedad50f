// Screen primitives: characters, frames, highlighted menu words, the titled
// dialog box with its shadow and the two-layer key bar, written straight
// into text video memory relative to the current window in win_info.
#pragma once

#include "pc/conio.hpp"

#include <cstdint>

namespace ui {

extern uint8_t *video_mem;            // the first cell of the text screen
extern pc::conio::text_info win_info; // the program's copy of the window state
extern int out_x, out_y;              // the toolkit's write position, window-relative

void char_out(unsigned char c);
void out_text(const char *text);
void overlay_text(const char *text);
void highlight_on(int from, int to);
void highlight_off(int from, int to);
void draw_border();
void draw_box();
void shadow();
void second_screen(const char *title);
void message_box(int fore1, int back1, int fore2, int back2, const char *const texts[4]);

// The byte offset of window-relative cell (x, y) from video_mem.
inline int32_t cell_offset(int x, int y) {
    return (win_info.top + y - 2) * 160 + (win_info.left + x - 2) * 2;
}

void reset_screen_state();

} // namespace ui
