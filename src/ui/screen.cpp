/*
 * Draws text, frames and dialog boxes by writing character and attribute bytes into video memory.
 * Positions are relative to the window in win_info, which is a copy: after a window or colour
 * change, gettextinfo must refresh it before the next drawing call. out_x and out_y are shared by
 * the drawing functions and do not move the hardware cursor; out_text and overlay_text start from
 * that cursor and set it again at the end.
 */
#include "ui/screen.hpp"

#include <cstring>
#include <initializer_list>

namespace ui {

using namespace pc::conio;

uint8_t *video_mem = nullptr;
text_info win_info = {};
int out_x = 0, out_y = 0;

namespace {
int width() {
    // Both edges are inside the window: columns 15 to 65 make 51.
    return win_info.right - win_info.left + 1;
}
int height() {
    return win_info.bottom - win_info.top + 1;
}
uint8_t *cell(int x, int y) {
    return video_mem + cell_offset(x, y);
}
void run(int x, int y, int count, unsigned char c) {
    out_x = x;
    out_y = y;
    for (int i = 0; i < count; ++i) char_out(c);
}
} // namespace

// Nothing is clipped here, and out_y never changes; callers keep the position inside the window.
void char_out(unsigned char c) {
    uint8_t *p = cell(out_x, out_y);
    p[0] = c;
    p[1] = win_info.attribute;
    ++out_x;
}

// Only character bytes are written, so the text takes the colours already on the screen. Text past
// the right edge is dropped, not wrapped.
void out_text(const char *text) {
    out_x = wherex();
    out_y = wherey();
    int w = width();
    for (const char *p = text; *p; ++p) {
        if (*p == '\t') {
            // A tab moves at least one column and stops at 9, 17, 25 and so on: from column 9 it
            // goes to 17.
            do ++out_x;
            while (out_x % 8 != 1);
        } else if (*p == '\n') {
            out_x = 1;
            ++out_y;
        } else {
            cell(out_x, out_y)[0] = static_cast<uint8_t>(*p);
            if (++out_x > w) break;
        }
    }
    gotoxy(out_x, out_y);
}

void overlay_text(const char *text) {
    out_x = wherex();
    out_y = wherey();
    int w = width();
    for (const char *p = text; *p; ++p) {
        // A space leaves the cell as it is, so what was drawn before shows through.
        if (*p != ' ') {
            uint8_t *c = cell(out_x, out_y);
            c[0] = static_cast<uint8_t>(*p);
            c[1] = win_info.attribute;
        }
        if (++out_x > w) break;
    }
    gotoxy(out_x, out_y);
}

void highlight_on(int from, int to) {
    out_y = wherey();
    for (int x = from; x <= to; ++x) cell(x, out_y)[1] = 0x4F;
}

void highlight_off(int from, int to) {
    out_y = wherey();
    // This sets the window's current colour, not the one the cells had before the highlight.
    for (int x = from; x <= to; ++x) cell(x, out_y)[1] = win_info.attribute;
}

void draw_box() {
    int w = width(), h = height();
    out_x = 1;
    out_y = 1;
    char_out(213);
    for (int x = 2; x <= w - 1; ++x) char_out(205);
    char_out(184);
    for (int y = 2; y <= h - 1; ++y) {
        gotoxy(1, y);
        run(1, y, 1, 179);
        gotoxy(w, y);
        run(w, y, 1, 179);
    }
    gotoxy(1, h);
    out_x = 1;
    out_y = h;
    char_out(192);
    for (int x = 2; x <= w - 1; ++x) char_out(196);
    char_out(217);
}

// The dividers sit at fixed rows 4 and 22 and column 14. draw_box comes first because the junction
// characters replace parts of its sides, and the column is drawn after the rows for the same
// reason.
void draw_border() {
    draw_box();
    int w = width();
    gotoxy(1, 4);
    for (int row : {4, 22}) {
        out_x = 1;
        out_y = row;
        char_out(198);
        for (int x = 2; x <= w - 1; ++x) char_out(205);
        char_out(181);
    }
    run(14, 4, 1, 209);
    for (int y = 5; y <= 21; ++y) run(14, y, 1, 179);
    run(14, 22, 1, 207);
}

// Only attribute bytes change, so the characters under the shadow stay readable. For the window
// 15, 5 to 65, 20 it darkens column 66 of rows 6 to 21 and columns 16 to 66 of row 21.
void shadow() {
    for (int row = win_info.top + 1; row <= win_info.bottom + 1; ++row)
        video_mem[(row - 1) * 160 + win_info.right * 2 + 1] = 0x08;
    for (int col = win_info.left + 1; col <= win_info.right + 1; ++col)
        video_mem[win_info.bottom * 160 + (col - 1) * 2 + 1] = 0x08;
}

void second_screen(const char *title) {
    textcolor(RED);
    textbackground(LIGHTGRAY);
    window(15, 5, 65, 20);
    clrscr();
    gettextinfo(&win_info);
    draw_box();
    // A 14-character title gives column 18; with its two added spaces it covers columns 18 to 33.
    int c = (50 - static_cast<int>(std::strlen(title))) / 2;
    gotoxy(c, 1);
    textcolor(BLUE);
    cprintf(" %s ", title);
    textcolor(RED);
    // This must run while win_info still holds the outer window; the inner one set next leaves the
    // frame outside, so later text and clearing cannot touch it.
    shadow();
    window(16, 6, 64, 19);
    gettextinfo(&win_info);
}

void message_box(int fore1, int back1, int fore2, int back2, const char *const texts[4]) {
    // For a window of h rows these are rows h - 2 and h - 1: 23 and 24 of 25.
    int r = win_info.bottom - win_info.top - 1;
    auto column = [](const char *t) {
        return (win_info.right - win_info.left - static_cast<int>(std::strlen(t))) / 2;
    };
    textcolor(fore1);
    textbackground(back1);
    gettextinfo(&win_info);
    gotoxy(column(texts[0]), r);
    out_text(texts[0]);
    gotoxy(column(texts[1]), r + 1);
    out_text(texts[1]);
    textcolor(fore2);
    textbackground(back2);
    gettextinfo(&win_info);
    // The second layer goes over the first, with spaces letting it show. Each text is centred by
    // its own length, so a pair lines up only when the lengths match.
    gotoxy(column(texts[2]), r);
    overlay_text(texts[2]);
    gotoxy(column(texts[3]), r + 1);
    overlay_text(texts[3]);
    textcolor(fore1);
    textbackground(back1);
    gettextinfo(&win_info);
}

// Drawing must wait until video_mem and win_info are set again.
void reset_screen_state() {
    video_mem = nullptr;
    win_info = {};
    out_x = out_y = 0;
}

} // namespace ui
