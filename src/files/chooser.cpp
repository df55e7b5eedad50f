/*
 * Gathers the folder's *.ZMB names into one shared table, shows them a page at a time in a dialog,
 * and turns a typed number into a pointer into that table. The screen area is saved before the
 * first message or box is drawn, and a single key loop then handles paging, Esc and numbers. Both
 * ways out of that loop run through the same code that puts the screen back.
 */
#include "files/chooser.hpp"

#include "mouse/mouse1.hpp"
#include "pc/conio.hpp"
#include "pc/dos.hpp"
#include "playback/player.hpp"
#include "ui/dialog_save.hpp"
#include "ui/keys.hpp"
#include "ui/screen.hpp"

#include <cstdio>
#include <cstring>

namespace files {

using namespace pc::conio;
using ui::win_info;

namespace {

constexpr int page_names = 24;
constexpr int last_page_start = 72;

// Static, so the returned pointer outlives the call; the next search writes over it. Each entry
// holds 12 characters and the closing zero.
char names[max_listed][13];

void show_prompt() {
    _setcursortype(_NORMALCURSOR);
    gotoxy(7, 14);
    ui::out_text("Enter            or   : ");
    gotoxy(7, 14);
    textcolor(BLUE);
    gettextinfo(&win_info);
    // The words fall into the gaps of the first string, so the line reads "Enter PGUP PGDN or #
    // :".
    ui::overlay_text("      PGUP PGDN     # ");
    gotoxy(32, 14);
    textcolor(RED);
    gettextinfo(&win_info);
}

// Names start + 1 to start + 24 (as far as there are any), odd numbers on
// the left, even ones on the right.
void list_page(int start, int count) {
    int last = start + page_names < count ? start + page_names : count;
    for (int i = start + 1; i <= last; ++i) {
        bool left = (i - start) % 2 == 1;
        // Pairs share a row: with start 24, names 25 and 26 both give row 1, and 27 gives row 2.
        gotoxy(left ? 5 : 30, (i - start + 1) / 2);
        cprintf("%2i) %12s", i, names[i - 1]);
    }
}

void invalid_entry() {
    gotoxy(2, 14);
    playback::alert_user();
    ui::out_text("                                  ");
    gotoxy(2, 14);
    textcolor(RED);
    cprintf("Invalid entry !");
    delay(1000);
    gotoxy(1, 14);
    cprintf("%28s", "");
    show_prompt();
}

} // namespace

const char *get_file() {
    textcolor(WHITE);
    textbackground(BLUE);

    uint8_t *copy = ui::save_dialog_area();

    int count = 0;
    pc::dos::ffblk block;
    for (int found = pc::dos::findfirst("*.ZMB", &block, pc::dos::FA_NORMAL);
         found == 0 && count < max_listed; found = pc::dos::findnext(&block))
        std::snprintf(names[count++], sizeof names[0], "%s", block.ff_name);

    if (count == 0) {
        gotoxy(16, 21);
        playback::alert_user();
        cprintf("No files were found ! Returning to editor.");
        delay(1000);
        // The dialog box is not drawn yet, so the copy is only freed.
        pc::dos::farfree(copy);
        gotoxy(16, 21);
        cprintf("%47s", "");
        return nullptr;
    }

    ui::second_screen(" LOAD FILE ");
    int start = 0;
    list_page(start, count);
    show_prompt();

    const char *chosen = nullptr;
    for (;;) {
        int key = ui::get_char();
        if (key == ui::key_esc) break;
        if (key == ui::key_page_up || key == ui::key_page_down) {
            if (count < page_names) continue;
            start += key == ui::key_page_up ? -page_names : page_names;
            if (start < 0) start = 0;
            if (start > last_page_start) start = last_page_start;
            // Past the last name: with 30 names, 24 goes to 48 and back to 24, and the page stays
            // as drawn.
            if (start >= count) {
                start -= page_names;
                gotoxy(32, 14);
                continue;
            }
            _setcursortype(_NOCURSOR);
            list_page(start, count);
            // The rest of the last name's row, and the rows below it.
            clreol();
            for (int y = wherey() + 1; y <= 13; ++y) {
                gotoxy(2, y);
                clreol();
            }
            gotoxy(32, 14);
            _setcursortype(_NORMALCURSOR);
            continue;
        }
        if (key >= '0' && key <= '9') {
            // The digit goes back so that ret_num reads the number from its start.
            ungetch(key);
            int n = ui::ret_num();
            // Checked against the whole list, so a name on another page can be picked too.
            if (n >= 1 && n <= count) {
                chosen = names[n - 1];
                break;
            }
            invalid_entry();
        }
    }

    mouse::hide_mouse();
    _setcursortype(_NOCURSOR);
    ui::restore_dialog_area(copy);
    window(1, 1, 80, 25);
    textcolor(WHITE);
    textbackground(BLUE);
    // Taken last, so that win_info holds the full window and the restored colours.
    gettextinfo(&win_info);
    mouse::show_mouse();
    return chosen;
}

} // namespace files
