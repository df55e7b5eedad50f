#include "editor/screen.hpp"

#include "files/rescue.hpp"
#include "mouse/mouse1.hpp"
#include "pc/conio.hpp"
#include "song/grid.hpp"
#include "song/pitch.hpp"
#include "ui/screen.hpp"

#include <cstdio>
#include <cstring>

namespace editor {

using namespace pc::conio;
using ui::video_mem;
using ui::win_info;

uint8_t *screen_pointers[window_lines] = {};

namespace {
bool name_starred = false; // as put_file_name last showed it

// The menu bar: the base lines with gaps for the hot letters, and the
// overlays that put the hot letters in.
const char *const menu_lines[4] = {
    " NSTRUCTIONS  LAY   TOP  OAD S VE E IT",
    "S ALE SP ED  OTO C PY I SERT  ELETE CLEA ",
    "I            P     S    L     A    X   ",
    " C      E   G     O    N     D          R",
};
} // namespace

bool in_grid_window(int x, int y) {
    return x >= grid_left && x <= grid_right && y >= grid_top && y <= grid_bottom;
}

int grid_row_at(int y) {
    return song::top_row + y - grid_top;
}

int32_t grid_offset_at(int x) {
    return song::view_col + 2 * static_cast<int32_t>(x - grid_left);
}

int screen_row_of(int row) {
    return grid_top + row - song::top_row;
}

int screen_column_of(int32_t cell) {
    return grid_left + static_cast<int>(cell - song::view_col / 2);
}

int last_top_row() {
    return song::grid_rows - 1 - view_rows;
}

void set_screen_pointers() {
    for (int i = 0; i < window_lines; ++i)
        screen_pointers[i] = video_mem + 160 * (marker_row - 1 + i) + 2 * (grid_left - 1);
}

void snd_screen() {
    mouse::hide_mouse();
    textcolor(WHITE);
    textbackground(BLUE);
    gettextinfo(&win_info);
    clrscr();
    ui::draw_border();
    ui::message_box(WHITE, BLUE, YELLOW, BLUE, menu_lines);

    gotoxy(2, 2);
    cprintf("Ortolan Toneworks Consortium's");
    textcolor(YELLOW);
    cprintf("      ZIMBRAL");
    textcolor(WHITE);

    gotoxy(2, 3);
    cprintf("Max Length: ");
    gotoxy(60, 2);
    cprintf("File : ");
    gotoxy(30, 3);
    cprintf("Bar location : ");
    gotoxy(60, 3);
    cprintf("Speed = ");

    put_notes();
    display_screen();
    // One show for our own hide, one for the hidden state the driver's reset
    // left behind.
    mouse::show_mouse();
    mouse::show_mouse();
}

void display_screen() {
    using namespace song;
    mouse::hide_mouse();
    textcolor(YELLOW);
    gotoxy(14, 3);
    cprintf("%4i sec", max_seconds);
    put_file_name();
    gotoxy(68, 3);
    cprintf("%4i : 1", speed);

    put_notes();

    get_bar_loc();
    gotoxy(45, 3);
    cprintf("%3i.%3i", bar_number, bar_offset);

    const uint8_t *source[window_lines];
    source[0] = screen_mem + view_col;
    for (int k = 0; k < view_rows; ++k)
        source[1 + k] = screen_mem + static_cast<int32_t>(top_row + k) * row_bytes + view_col;
    source[window_lines - 1] = screen_mem + static_cast<int32_t>(grid_rows - 1) * row_bytes;
    for (int i = 0; i < window_lines; ++i) std::memcpy(screen_pointers[i], source[i], window_bytes);

    mouse::show_mouse();
}

void put_file_name() {
    using namespace song;
    char shown[sizeof file_name + 1];
    name_starred = files::song_changed();
    std::snprintf(shown, sizeof shown, name_starred ? "%.12s*" : "%.12s", file_name);
    gotoxy(67, 2);
    cprintf("%12s", shown);
    // A full 12-character name has its * in the column after the field;
    // once it is gone that column is the blank it was.
    uint8_t *after = video_mem + 160 + 78 * 2;
    if (std::strlen(shown) <= 12 && after[0] == '*') {
        after[0] = ' ';
        after[1] = 0x1F;
    }
}

bool file_name_starred() {
    return name_starred;
}

void show_file_name() {
    text_info before;
    gettextinfo(&before);
    mouse::hide_mouse();
    textcolor(YELLOW);
    put_file_name();
    mouse::show_mouse();
    textattr(before.attribute);
    gotoxy(before.cursor_x, before.cursor_y);
}

void put_notes() {
    using namespace song;
    if (scale_mode == 0) {
        int octave = view_octave;
        for (int k = 0; k < view_rows; ++k) {
            int r = top_row + k;
            gotoxy(2, grid_top + k);
            if (r % 12 == 0) {
                cprintf("Octive %i", octave);
            } else if (r % 12 == 11) {
                cprintf("Octive %i", octave);
                ++octave;
            } else {
                cprintf("         ");
            }
            gotoxy(11, grid_top + k);
            cprintf("%s", notes[r % 12]);
        }
    } else {
        for (int k = 0; k < view_rows; ++k) {
            gotoxy(2, grid_top + k);
            cprintf("%5i Hz", row_freq[top_row + k - 1]);
        }
    }
}

void message_blanks(int count) {
    gotoxy(16, 21);
    cprintf("%*s", count, "");
}

void restore_hot_letter(int column, int row) {
    ui::video_mem[(row - 1) * 160 + (column - 1) * 2 + 1] = 0x1E;
}

} // namespace editor
