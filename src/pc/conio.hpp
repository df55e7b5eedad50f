// The text console library the program was written for: a current window,
// a current attribute, formatted output into video memory (clipped to the
// window, wrapped at its right edge and scrolled at its bottom), the cursor,
// key input with an extended key delivered as 0 and then its scan code,
// a one-byte push-back, and a delay in wall-clock milliseconds.
#pragma once

#include <cstdint>

namespace pc::conio {

// Colours by their PC numbers.
enum : int {
    BLACK,
    BLUE,
    GREEN,
    CYAN,
    RED,
    MAGENTA,
    BROWN,
    LIGHTGRAY,
    DARKGRAY,
    LIGHTBLUE,
    LIGHTGREEN,
    LIGHTCYAN,
    LIGHTRED,
    LIGHTMAGENTA,
    YELLOW,
    WHITE
};

enum : int { _NOCURSOR = 0, _SOLIDCURSOR = 1, _NORMALCURSOR = 2 };

struct text_info {
    uint8_t left, top, right, bottom; // window corners, 1-based screen positions
    uint8_t attribute;                // current text attribute
    uint8_t normal_attribute;         // the attribute at start-up
    uint8_t mode;                     // text video mode
    uint8_t screen_height, screen_width;
    uint8_t cursor_x, cursor_y; // window-relative, 1-based
};

void window(int left, int top, int right, int bottom);
void clrscr();
void clreol();
void gotoxy(int x, int y);
int wherex();
int wherey();
void textcolor(int colour);
void textbackground(int colour);
void textattr(int attribute);
void gettextinfo(text_info *info);
void _setcursortype(int type);

// Formatted output at the cursor in the current attribute. Control codes:
// CR to the window's first column, LF one row down, BS one column back,
// BEL ignored. Returns the number of characters written.
int cprintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
int cputs(const char *text);
int putch(int c);

int getch();
int kbhit();
int ungetch(int c); // returns c, or -1 when a byte is already pushed back
// The scan code of the keystroke whose character getch gave last: the key's
// place on the keyboard, as the BIOS had it beside the character; 0 when
// that character was pushed back, or came with no key's place (text from
// a terminal, which knows only characters).
int last_scan();

void delay(unsigned milliseconds);
// Not in the DOS library: a pause of at most `milliseconds` that ends as soon
// as a key or a mouse report arrives (for polling loops that must answer at
// once). True when it ended early.
bool delay_for_input(unsigned milliseconds);

void sound(unsigned frequency);
void nosound();

// Teletype output at the hardware cursor (how DOS shows a program's standard
// output on the console): a character keeps its cell's attribute, CR and LF
// move the cursor, the screen scrolls at its bottom.
void tty_putc(char c);

// Power-on state: the whole screen as window, light grey on black, cursor at
// the top left in its normal shape, nothing pushed back.
void reset();

} // namespace pc::conio
