/*
 * Loads a text file into memory and shows it a page at a time in the dialog box. text_viewer
 * prints from the current page's start until 13 line ends or the end of the text, then waits for a
 * key that picks the next page or leaves. The start of each page reached is remembered, since
 * paging back cannot be computed from line lengths. instructions wraps this in saving and
 * restoring the screen.
 */
#include "ui/text_viewer.hpp"

#include "pc/conio.hpp"
#include "pc/dos.hpp"
#include "playback/player.hpp"
#include "ui/dialog_save.hpp"
#include "ui/keys.hpp"
#include "ui/screen.hpp"

#include <cstdint>
#include <cstring>

namespace ui {

using namespace pc::conio;

namespace {
// The most the text buffer takes: a longer file can only be shown when its
// text ends (Ctrl-Z) early enough for the 16-bit count.
constexpr long max_buffer = 0xFFFF;
} // namespace

void text_viewer(const char *path) {
    pc::dos::File *f = pc::dos::fopen(path, "rt");
    if (!f) {
        cprintf(" YOU ARE MISSING THE FILE %s\r\n", path);
        cprintf(" This file is nessary to run ZIMBRAL\r\n");
        cprintf("EXITING");
        pc::dos::exit(1);
    }
    long length = pc::dos::filelength(f);
    if (length > max_buffer) length = max_buffer;
    char *text = length > 0 ? static_cast<char *>(pc::dos::farmalloc(static_cast<uint32_t>(length)))
                            : nullptr;
    if (!text) {
        pc::dos::fclose(f);
        cprintf(" Memory allocation error, EXITING\r\n");
        pc::dos::exit(1);
    }
    // Text mode can deliver fewer bytes than the file's length, so the count read, not length, is
    // the size of the text.
    size_t got = pc::dos::fread(text, 1, static_cast<size_t>(length), f);
    bool failed = pc::dos::ferror(f) != 0;
    pc::dos::fclose(f);
    // Positions and counts below are int16_t, so a text of more than 32767 characters is refused
    // even though the buffer could hold it.
    if (failed || got > INT16_MAX) {
        pc::dos::farfree(text);
        cprintf("read error EXITING");
        pc::dos::exit(1);
    }
    const int16_t text_length = static_cast<int16_t>(got);

    textcolor(BLUE);
    textbackground(LIGHTGRAY);
    window(15, 5, 65, 20);
    gettextinfo(&win_info);
    // Row 16 is the bottom frame line of this outer window, so the key legend has to be printed
    // before the inner window is set.
    gotoxy(18, 16);
    cprintf(" PGUP PGDN ESC ");
    textcolor(RED);
    window(16, 6, 64, 19);
    gettextinfo(&win_info);
    clrscr();

    // For each page, its offset in the text and the characters left from there; the two always add
    // up to text_length.
    int16_t page_start[viewer_pages], page_left[viewer_pages];
    int page = 0;
    page_start[0] = 0;
    page_left[0] = text_length;
    int16_t from = 0, left = text_length;
    // Esc leaves by setting left to 0, and an empty text never enters the loop.
    while (left > 0) {
        clrscr();
        int16_t pos = from, rest = left;
        for (int lines = 0; rest > 0 && lines < viewer_page_lines;) {
            char c = text[pos++];
            --rest;
            // The program's standard output: the console's teletype at the
            // hardware cursor, unless it is redirected.
            pc::dos::stdout_putc(c);
            if (c == '\n') {
                ++lines;
                // Brings the cursor back to the window's first column. After 13 lines it stands on
                // row 14, the window's last, so the page has not scrolled.
                gotoxy(1, 1 + lines);
            }
        }
        for (bool chosen = false; !chosen;) {
            switch (get_char()) {
            case key_esc:
                left = 0;
                chosen = true;
                break;
            case key_page_up:
                // On the first page Page Up simply shows that page again.
                if (page > 0) --page;
                from = page_start[page];
                left = page_left[page];
                chosen = true;
                break;
            case key_page_down:
                // The 25th page is the last the table holds: Page Down
                // there shows it again.
                if (rest > 0 && page < viewer_pages - 1) {
                    // pos and rest stand just past the page shown, which is where the next one
                    // begins. Going forward again after Page Up stores the same values.
                    ++page;
                    page_start[page] = pos;
                    page_left[page] = rest;
                }
                from = page_start[page];
                left = page_left[page];
                chosen = true;
                break;
            default: break;
            }
        }
    }
    pc::dos::farfree(text);
    clrscr();
}

void instructions() {
    // The save must come before second_screen draws over the area.
    uint8_t *saved = save_dialog_area();
    second_screen(" INSTRUCTIONS ");
    text_viewer(pc::dos::program_file("ZIMBRAL.INS").c_str());
    restore_dialog_area(saved);
    // The inner window is still current here; the full window and its colours are set before
    // win_info is refreshed, so later drawing uses them.
    window(1, 1, 80, 25);
    textcolor(YELLOW);
    textbackground(BLUE);
    gettextinfo(&win_info);
}

} // namespace ui
