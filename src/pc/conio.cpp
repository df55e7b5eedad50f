/*
 * Draws text straight into video memory and hands out keystrokes, with its state in one Console
 * and the shared video cursor. Formatted and plain output pass byte by byte through console_out,
 * which wraps and scrolls inside the window; tty_putc goes round both the window and the current
 * attribute. Window edges and the positions callers use count from 1, the video cursor and cells
 * from 0, hence the many - 1 terms. Key input takes a pushed-back byte first, then a pending scan
 * code, then the keyboard.
 */
#include "pc/conio.hpp"

#include "pc/host.hpp"
#include "pc/keyboard.hpp"
#include "pc/mouse_driver.hpp"
#include "pc/speaker.hpp"
#include "pc/video.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace pc::conio {
namespace {
struct Console {
    int left = 1, top = 1, right = 80, bottom = 25;
    uint8_t attribute = 0x07;
    uint8_t normal_attribute = 0x07;
    // In both of these -1 means empty, since 0 is a byte that can be held.
    int pushed_back = -1;  // ungetch
    int pending_scan = -1; // second byte of an extended key
    int last_scan = 0;     // of the keystroke getch last read
};
Console con;

bool pushed_or_pending() {
    return con.pushed_back >= 0 || con.pending_scan >= 0;
}

video::Cursor &cur() {
    return video::cursor();
}

// Moves rows one at a time, and just the window's columns, so text beside the window stays put. A
// cell is two bytes, character and attribute; the freed bottom row is filled with blanks in the
// current attribute.
void scroll_window_up() {
    uint8_t *page = video::text_page();
    for (int row = con.top; row < con.bottom; ++row)
        std::memmove(page + ((row - 1) * 80 + con.left - 1) * 2,
                     page + (row * 80 + con.left - 1) * 2, (con.right - con.left + 1) * 2);
    for (int col = con.left; col <= con.right; ++col) {
        video::char_at(col - 1, con.bottom - 1) = ' ';
        video::attr_at(col - 1, con.bottom - 1) = con.attribute;
    }
}

// One character of cprintf/cputs/putch, in screen coordinates.
void console_out(uint8_t c) {
    int x = cur().col + 1, y = cur().row + 1;
    switch (c) {
    case '\a': return;
    case '\b':
        if (x > con.left) --x;
        break;
    case '\n': ++y; break;
    case '\r': x = con.left; break;
    default:
        video::char_at(x - 1, y - 1) = c;
        video::attr_at(x - 1, y - 1) = con.attribute;
        // The wrap comes with the character, not with the next one: writing the window's bottom
        // right cell scrolls it at once.
        if (++x > con.right) {
            x = con.left;
            ++y;
        }
        break;
    }
    if (y > con.bottom) {
        scroll_window_up();
        y = con.bottom;
    }
    cur().col = x - 1;
    cur().row = y - 1;
}
} // namespace

void window(int left, int top, int right, int bottom) {
    // A window that does not fit the screen is ignored, leaving the old one and the cursor as they
    // were.
    if (left < 1 || top < 1 || right > 80 || bottom > 25 || left > right || top > bottom) return;
    con.left = left;
    con.top = top;
    con.right = right;
    con.bottom = bottom;
    gotoxy(1, 1);
}

void clrscr() {
    for (int row = con.top; row <= con.bottom; ++row)
        for (int col = con.left; col <= con.right; ++col) {
            video::char_at(col - 1, row - 1) = ' ';
            video::attr_at(col - 1, row - 1) = con.attribute;
        }
    gotoxy(1, 1);
}

void clreol() {
    for (int col = cur().col + 1; col <= con.right; ++col) {
        video::char_at(col - 1, cur().row) = ' ';
        video::attr_at(col - 1, cur().row) = con.attribute;
    }
}

void gotoxy(int x, int y) {
    // Here col and row are still 1-based screen positions: with left = 10, x = 1 gives col 10,
    // stored as 9. A target outside the window leaves the cursor where it is.
    int col = con.left + x - 1, row = con.top + y - 1;
    if (x < 1 || y < 1 || col > con.right || row > con.bottom) return;
    cur().col = col - 1;
    cur().row = row - 1;
}

int wherex() {
    return cur().col + 1 - con.left + 1;
}
int wherey() {
    return cur().row + 1 - con.top + 1;
}

void textcolor(int colour) {
    con.attribute = (con.attribute & 0xF0) | (colour & 0x0F);
}
void textbackground(int colour) {
    // The mask 0x8F keeps the foreground and bit 7, and just three bits of colour are taken: 0x1F
    // with RED (4) becomes 0x4F.
    con.attribute = (con.attribute & 0x8F) | ((colour & 0x07) << 4);
}
void textattr(int attribute) {
    con.attribute = static_cast<uint8_t>(attribute);
}

void gettextinfo(text_info *info) {
    info->left = static_cast<uint8_t>(con.left);
    info->top = static_cast<uint8_t>(con.top);
    info->right = static_cast<uint8_t>(con.right);
    info->bottom = static_cast<uint8_t>(con.bottom);
    info->attribute = con.attribute;
    info->normal_attribute = con.normal_attribute;
    info->mode = video::text_mode;
    info->screen_height = video::rows;
    info->screen_width = video::columns;
    info->cursor_x = static_cast<uint8_t>(wherex());
    info->cursor_y = static_cast<uint8_t>(wherey());
}

void _setcursortype(int type) {
    cur().shape = type == _NOCURSOR      ? video::CursorShape::none
                  : type == _SOLIDCURSOR ? video::CursorShape::solid
                                         : video::CursorShape::normal;
}

int cprintf(const char *format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return 0;
    // vsnprintf returns the length the full text would have had, so longer text is cut to the 1023
    // characters the buffer holds.
    if (n >= static_cast<int>(sizeof buffer)) n = sizeof buffer - 1;
    for (int i = 0; i < n; ++i) console_out(static_cast<uint8_t>(buffer[i]));
    return n;
}

int cputs(const char *text) {
    int n = 0;
    for (; text[n]; ++n) console_out(static_cast<uint8_t>(text[n]));
    return n;
}

int putch(int c) {
    console_out(static_cast<uint8_t>(c));
    return c & 0xFF;
}

int getch() {
    // Goes ahead of a pending scan code, which stays in place for the following call.
    if (con.pushed_back >= 0) {
        int c = con.pushed_back;
        con.pushed_back = -1;
        con.last_scan = 0;
        return c;
    }
    if (con.pending_scan >= 0) {
        int c = con.pending_scan;
        con.pending_scan = -1;
        return c;
    }
    host().poll();
    while (!keyboard::has_key()) host().wait(forever, true);
    keyboard::Keystroke k = keyboard::read();
    con.last_scan = k.scan;
    // An extended key takes two calls: Up, scan code 0x48, gives 0 now and 0x48 next time. The
    // second call leaves last_scan as set here.
    if (k.ch == 0) {
        con.pending_scan = k.scan;
        return 0;
    }
    return k.ch;
}

int last_scan() {
    return con.last_scan;
}

int kbhit() {
    if (con.pushed_back >= 0 || con.pending_scan >= 0) return 1;
    host().poll();
    return keyboard::has_key() ? 1 : 0;
}

int ungetch(int c) {
    // There is room for one byte. The mask keeps a stored value from being negative, which would
    // read as empty.
    if (con.pushed_back >= 0) return -1;
    con.pushed_back = c & 0xFF;
    return con.pushed_back;
}

void delay(unsigned milliseconds) {
    // Widened to 64 bits before multiplying: 5000 ms is 5,000,000,000 ns, too large for 32 bits.
    uint64_t until = host().now_ns() + uint64_t{milliseconds} * 1000000u;
    host().wait(until, false);
}

bool delay_for_input(unsigned milliseconds) {
    // Input handed over before the pause (by a kbhit, say) ends it at once:
    // a key, or a mouse report the program has not read yet.
    host().poll();
    if (pushed_or_pending() || keyboard::has_key() || !mouse_driver::report_taken()) return true;
    uint64_t until = host().now_ns() + uint64_t{milliseconds} * 1000000u;
    host().wait(until, true);
    // Time left over means that input, not the deadline, ended the wait.
    return host().now_ns() < until;
}

void sound(unsigned frequency) {
    speaker::sound(frequency);
}
void nosound() {
    speaker::nosound();
}

void tty_putc(char c) {
    int x = cur().col, y = cur().row;
    switch (c) {
    case '\a': return;
    case '\b':
        if (x > 0) --x;
        break;
    case '\n': ++y; break;
    case '\r': x = 0; break;
    default:
        video::char_at(x, y) = static_cast<uint8_t>(c);
        if (++x >= video::columns) {
            x = 0;
            ++y;
        }
        break;
    }
    if (y >= video::rows) {
        uint8_t *page = video::text_page();
        // Moves the whole screen up by one row of 160 bytes. The bottom row gets blanks but keeps
        // its attributes.
        std::memmove(page, page + 160, 160 * (video::rows - 1));
        for (int col = 0; col < video::columns; ++col) video::char_at(col, video::rows - 1) = ' ';
        y = video::rows - 1;
    }
    cur().col = x;
    cur().row = y;
}

void reset() {
    con = Console{};
}

} // namespace pc::conio
