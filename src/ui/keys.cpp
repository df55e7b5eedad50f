/*
 * Reads keys and echoes typed fields at the cursor. Both field readers keep the write position in
 * the shared out_x and out_y, and each pass moves the hardware cursor there before waiting for a
 * key. char_out advances only out_x, which is why that step is needed after every echo.
 */
#include "ui/keys.hpp"

#include "ui/screen.hpp"

#include <cstdint>

namespace ui {

using namespace pc::conio;

int get_char() {
    int c = getch();
    if (c != 0) return c;
    // An extended key arrives as 0 followed by its scan code: Up gives 0, then 0x48, and returns
    // 0x4800.
    return getch() * 256;
}

int ret_num() {
    char digits[6] = {};
    int count = 0;
    out_x = wherex();
    out_y = wherey();
    for (;;) {
        gotoxy(out_x, out_y);
        // The mask turns every extended key into 0, which no branch below accepts.
        int key = get_char() & 0xFF;
        if (key == key_backspace) {
            if (count > 0) {
                out_x = wherex() - 1;
                gotoxy(out_x, out_y);
                cprintf("    ");
                digits[--count] = 0;
            }
        } else if (key == key_enter) {
            // Five digits can exceed 16 bits, so the value wraps: 65535 returns -1. With nothing
            // typed the loop is skipped and 0 results.
            uint16_t value = 0;
            for (int i = 0; i < count; ++i)
                value = static_cast<uint16_t>(value * 10 + (digits[i] - '0'));
            return static_cast<int16_t>(value);
        } else if (key == key_esc) {
            return 0;
        } else if (key >= '0' && key <= '9' && count < 5) {
            // The field holds five digits, all any caller needs; more are
            // ignored.
            digits[count++] = static_cast<char>(key);
            char_out(static_cast<unsigned char>(key));
        }
    }
}

const char *string_in() {
    return string_in(79);
}

const char *string_in(int width) {
    // The result points into this one buffer, so the next call overwrites it; copy text that must
    // last.
    static char text[80];
    int count = 0;
    out_x = wherex();
    out_y = wherey();
    for (;;) {
        gotoxy(out_x, out_y);
        // Index 79 is kept for the closing zero, so a full buffer ends the input without Enter.
        if (count == 79) break;
        int c = getch();
        if (c == key_enter && count == 0) return nullptr;
        if (c == key_esc) return nullptr;
        if (c == key_backspace) {
            if (count > 0) {
                out_x = wherex() - 1;
                --count;
                gotoxy(out_x, out_y);
                cprintf("             ");
            }
            continue;
        }
        if (c == key_enter) break;
        // The range starts at 34, so a space (32) and '!' (33) are ignored.
        if (c >= 34 && c <= 126 && count < width) {
            char_out(static_cast<unsigned char>(c));
            text[count++] = static_cast<char>(c);
        }
    }
    text[count] = 0;
    return text;
}

} // namespace ui
