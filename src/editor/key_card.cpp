#include "editor/key_card.hpp"

#include "editor/commands.hpp"
#include "editor/key_entry.hpp"
#include "pc/conio.hpp"
#include "ui/dialog_save.hpp"
#include "ui/keys.hpp"
#include "ui/screen.hpp"

#include <cstdio>
#include <cstring>

namespace editor {

using namespace pc::conio;
using ui::win_info;

namespace {
constexpr int column_width = 24; // keys 7, the name and its mark 16, a blank
constexpr const char *footer = "* works while KEYBOARD NOTES is on, too";

int per_column() {
    return (command_count + 1) / 2;
}

// One command's half of a line: its keys, its name, and a * when its keys
// work during the keyboard note entry as well.
void entry(const Command &c, char *out, int size) {
    char named[24];
    std::snprintf(named, sizeof named, "%s%s", c.name, c.where == Where::both ? "*" : "");
    std::snprintf(out, static_cast<size_t>(size), "%-7s%-16s", c.keys, named);
}
} // namespace

void card_line(int row, char *out, int size) {
    out[0] = 0;
    if (row == card_rows - 1) {
        std::snprintf(out, static_cast<size_t>(size), "%s", footer);
        return;
    }
    // Down the left column, then down the right one; what finds no row is
    // not shown.
    char left[40] = "", right[40] = "";
    if (row < per_column() && row < command_count) entry(commands[row], left, sizeof left);
    int k = per_column() + row;
    if (k < command_count) entry(commands[k], right, sizeof right);
    std::snprintf(out, static_cast<size_t>(size), "%-*s%s", column_width, left, right);
}

void key_card() {
    uint8_t saved[ui::dialog_area_bytes];
    ui::copy_dialog_area(saved);
    key_entry::cover_cursor(true);
    ui::second_screen(" KEYS ");
    textcolor(BLUE);
    window(15, 5, 65, 20);
    gettextinfo(&win_info);
    gotoxy(23, 16);
    cprintf(" ESC ");
    window(16, 6, 64, 19);
    gettextinfo(&win_info);
    for (int row = 0; row < card_rows; ++row) {
        char line[64];
        card_line(row, line, sizeof line);
        int length = static_cast<int>(std::strlen(line));
        if (row == card_rows - 1) {
            gotoxy(1, row + 1);
            textcolor(RED);
            cprintf("%s", line);
            continue;
        }
        // The keys in blue, the rest in red, as the box's title and text.
        for (int from = 0; from < length; from += column_width) {
            gotoxy(from + 1, row + 1);
            textcolor(BLUE);
            cprintf("%.7s", line + from);
            textcolor(RED);
            if (length > from + 7) cprintf("%.*s", column_width - 8, line + from + 7);
        }
    }
    for (;;) {
        int key = ui::get_char();
        if (key == ui::key_esc || key == '?') break;
    }
    ui::put_back_dialog_area(saved);
    key_entry::cover_cursor(false);
    window(1, 1, 80, 25);
    textcolor(YELLOW);
    textbackground(BLUE);
    gettextinfo(&win_info);
}

} // namespace editor
