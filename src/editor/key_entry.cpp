#include "editor/key_entry.hpp"

#include "files/rescue.hpp"

#include "editor/history.hpp"
#include "editor/screen.hpp"
#include "mouse/mouse1.hpp"
#include "pc/conio.hpp"
#include "pc/overlay.hpp"
#include "playback/player.hpp"
#include "song/grid.hpp"
#include "song/pitch.hpp"
#include "ui/keys.hpp"
#include "ui/screen.hpp"

#include <cctype>
#include <cstring>

namespace editor::key_entry {

using namespace pc::conio;

namespace {

constexpr int key_delete = 0x5300;
// The cursor keeps the cell's character: black on grey over an empty cell,
// red on grey over a note, unlike the mouse cursor's inverted colours.
constexpr uint8_t cursor_attr = 0x70, cursor_note_attr = 0x74;
constexpr unsigned tone_ms = 200; // cut short by the next key
constexpr int stop_wait_ms = 100;
// C to B of the cursor's octave, and of the octave above: the keys by the
// characters they type, and by their places (scan codes), where a US
// keyboard has those characters.
constexpr char lower_keys[] = "zsxdcvgbhnjm";
constexpr char upper_keys[] = "q2w3er5t6y7u";
constexpr uint8_t lower_places[12] = {0x2C, 0x1F, 0x2D, 0x20, 0x2E, 0x2F,
                                      0x22, 0x30, 0x23, 0x31, 0x24, 0x32};
constexpr uint8_t upper_places[12] = {0x10, 0x03, 0x11, 0x04, 0x12, 0x13,
                                      0x06, 0x14, 0x07, 0x15, 0x08, 0x16};
const char *const mode_line = "KEYBOARD NOTES   Esc or K to leave";

bool on = false;
bool covered = false;
int row = 1;
int32_t cell = 0;

int32_t row_cells() {
    return song::row_bytes / 2;
}

int32_t first_cell() {
    return song::view_col / 2;
}

void paint_cursor(uint16_t *cells) {
    if (covered) return;
    int x = screen_column_of(cell), y = screen_row_of(row);
    if (!in_grid_window(x, y)) return;
    uint16_t &shown = cells[(y - 1) * 80 + (x - 1)];
    uint8_t ch = static_cast<uint8_t>(shown);
    shown =
        static_cast<uint16_t>(ch | (ch == song::note_char ? cursor_note_attr : cursor_attr) << 8);
}

void show_mode_line() {
    gotoxy(grid_right + 1 - static_cast<int>(std::strlen(mode_line)), 21);
    textcolor(YELLOW);
    cprintf("%s", mode_line);
}

// The cursor within the grid's pitch rows and cells.
void keep_in_grid() {
    int last_row = song::grid_rows - 2;
    if (row > last_row) row = last_row;
    if (row < 1) row = 1;
    if (cell > row_cells() - 1) cell = row_cells() - 1;
    if (cell < 0) cell = 0;
}

// The view moved just far enough to show the cursor, and the rows from the
// cursor's to `also_row` as far as the window holds them.
void scroll_to_cursor(int also_row = 0) {
    using namespace song;
    int32_t col = view_col;
    int top = top_row;
    if (cell < first_cell()) col = 2 * cell;
    if (cell > first_cell() + view_cells - 1) col = 2 * (cell - (view_cells - 1));
    constexpr int below = view_rows - 1; // the rows under the view's top row
    int low = row, high = row;
    if (also_row > row) high = row + below < also_row ? row + below : also_row;
    if (also_row && also_row < row) low = row - below > also_row ? row - below : also_row;
    if (low < top) top = low;
    if (high > top + below) top = high - below;
    if (col == view_col && top == top_row) return;
    view_col = static_cast<int16_t>(col);
    top_row = static_cast<int16_t>(top);
    view_octave = static_cast<int16_t>(top_row / 12 + scale_low);
    display_screen();
}

// One cell of the grid, and of the screen when the window shows it, as one
// undoable step.
void write_cell(int r, int32_t k, uint8_t character, uint8_t attribute) {
    uint8_t *grid = song::screen_mem + static_cast<int32_t>(r) * song::row_bytes + 2 * k;
    if (grid[0] == character && grid[1] == attribute) return;
    history::begin_step("NOTE", "ERASE");
    grid[0] = character;
    grid[1] = attribute;
    files::grid_may_change();
    history::end_step();
    int x = screen_column_of(k), y = screen_row_of(r);
    if (in_grid_window(x, y)) {
        mouse::hide_mouse();
        uint8_t *screen = ui::video_mem + (y - 1) * 160 + (x - 1) * 2;
        screen[0] = character;
        screen[1] = attribute;
        mouse::show_mouse();
    }
    show_file_name();
}

bool note_at(int r, int32_t k) {
    return song::screen_mem[static_cast<int32_t>(r) * song::row_bytes + 2 * k] == song::note_char;
}

// The step of the octaves (0 to 23) a piano key stands for, or -1. A key
// that says where it lies on the keyboard (`scan`, as a window gives it)
// is taken by its place, so that the piano lies the same on every layout;
// one that does not (a terminal's) by its character.
int piano_step(int key, int scan) {
    if (key <= 0 || key > 0xFF) return -1;
    if (scan > 0) {
        for (int i = 0; i < 12; ++i) {
            if (lower_places[i] == scan) return i;
            if (upper_places[i] == scan) return 12 + i;
        }
        return -1;
    }
    if (key > 0x7F) return -1;
    char c = static_cast<char>(std::tolower(key));
    const char *lower = std::strchr(lower_keys, c), *upper = std::strchr(upper_keys, c);
    if (!c || (!lower && !upper)) return -1;
    return lower ? static_cast<int>(lower - lower_keys) : 12 + static_cast<int>(upper - upper_keys);
}

// The pitch row a piano key stands for, 0 for none: C to B of the octave
// the cursor's row is in (row 12 n is a C), or of the one above; in a user
// scale, the twelve rows from 1, 13, 25, ... that hold the cursor's row,
// and the twelve after them.
int piano_row(int key, int scan) {
    int step = piano_step(key, scan);
    if (step < 0) return 0;
    int base = song::scale_mode == 0 ? row / 12 * 12 : (row - 1) / 12 * 12 + 1;
    int target = base + step;
    return target >= 1 && target <= song::grid_rows - 2 ? target : 0;
}

// The pitch of a row, briefly, the way F1 sounds it.
void sound_row(int r) {
    playback::play_state = playback::stop_requested;
    // The player silences the speaker as it takes up the stop.
    for (int waited = 0; playback::play_state != playback::idle && waited < stop_wait_ms; ++waited)
        delay(1);
    sound(static_cast<unsigned>(song::row_freq[r - 1]));
    delay_for_input(tone_ms);
    nosound();
}

void move(int rows, int32_t cells, int also_row = 0) {
    row += rows;
    cell += cells;
    keep_in_grid();
    scroll_to_cursor(also_row);
}

// A note of a piano key's pitch row (none beyond the grid's rows) in the
// cursor's column, sounded, and the cursor a step right.
bool piano_key(int target) {
    if (!target) {
        playback::alert_user();
        return true;
    }
    write_cell(target, cell, song::note_char, song::note_attr);
    move(0, 1, target); // the note in sight, as far as the window allows
    show_mode_line();
    sound_row(target);
    return true;
}

} // namespace

bool active() {
    return on;
}

void enter() {
    on = true;
    row = song::top_row;
    cell = first_cell();
    keep_in_grid();
    pc::overlay::set(pc::overlay::Layer::key_cursor, paint_cursor);
    show_mode_line();
}

void leave() {
    on = false;
    pc::overlay::set(pc::overlay::Layer::key_cursor, nullptr);
    display_screen(); // the mode's line goes with the redraw
}

bool take_key(int key) {
    // A piano key by its place comes first: on a layout that types K
    // there, it is still a note (Esc leaves).
    int scan = key < 0x100 ? last_scan() : 0;
    if (scan > 0 && piano_step(key, scan) >= 0) return piano_key(piano_row(key, scan));
    switch (key) {
    case ui::key_esc:
    case 'K':
    case 'k': leave(); return true;
    case ui::key_left: move(0, -1); break;
    case ui::key_right: move(0, 1); break;
    case ui::key_up: move(-1, 0); break;
    case ui::key_down: move(1, 0); break;
    case ' ':
        if (note_at(row, cell))
            write_cell(row, cell, song::empty_char, song::empty_attr);
        else
            write_cell(row, cell, song::note_char, song::note_attr);
        break;
    case key_delete: write_cell(row, cell, song::empty_char, song::empty_attr); break;
    default: {
        if (piano_step(key, scan) >= 0) return piano_key(piano_row(key, scan));
        // Letters and digits are notes here, or nothing: never a command.
        if (key > 0 && key < 0x80 && std::isalnum(key)) {
            playback::alert_user();
            return true;
        }
        return false;
    }
    }
    show_mode_line();
    return true;
}

void follow_view() {
    if (!on) return;
    keep_in_grid();
    int32_t first = first_cell();
    if (cell < first) cell = first;
    if (cell > first + view_cells - 1) cell = first + view_cells - 1;
    if (row < song::top_row) row = song::top_row;
    if (row > song::top_row + view_rows - 1) row = song::top_row + view_rows - 1;
    keep_in_grid();
    show_mode_line();
}

int cursor_row() {
    return row;
}

int32_t cursor_cell() {
    return cell;
}

void cover_cursor(bool c) {
    covered = c;
}

void reset() {
    on = false;
    covered = false;
    row = 1;
    cell = 0;
}

} // namespace editor::key_entry
