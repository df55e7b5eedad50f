#include "editor/block.hpp"

#include "editor/screen.hpp"
#include "mouse/mouse1.hpp"
#include "pc/conio.hpp"
#include "playback/player.hpp"
#include "song/grid.hpp"
#include "ui/keys.hpp"
#include "ui/screen.hpp"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace editor {

using namespace pc::conio;

namespace {

constexpr unsigned poll_ms = 100;
constexpr unsigned refusal_ms = 1000;
constexpr int menu_line = 24;

// A menu entry on line 24: its columns and the column of its hot letter.
struct MenuEntry {
    int from, to, hot;
};
constexpr MenuEntry copy_entry{36, 39, 37};
constexpr MenuEntry insert_entry{41, 46, 42};
constexpr MenuEntry delete_entry{48, 53, 48};

uint8_t *pitch_row(int r) {
    return song::screen_mem + static_cast<int32_t>(r) * song::row_bytes;
}

// A mark at the very end of the row (column 78 with the view scrolled fully
// right) has no cell of its own; it is shown on the row's last cell.
int32_t mark_cell(int32_t offset) {
    return std::min(offset, song::row_bytes - 2);
}

void show_mark(int32_t offset) {
    int32_t cell = mark_cell(offset);
    for (int r = 1; r <= song::grid_rows - 2; ++r) pitch_row(r)[cell + 1] = song::marked_attr;
}

} // namespace

void remove_mark(int32_t offset) {
    int32_t cell = mark_cell(offset);
    for (int r = 1; r <= song::grid_rows - 2; ++r) {
        uint8_t *p = pitch_row(r) + cell;
        p[1] = song::unmarked_attr(p[0]);
    }
}

namespace {

void fill_empty(uint8_t *p, int32_t bytes) {
    for (int32_t i = 0; i + 1 < bytes; i += 2) {
        p[i] = song::empty_char;
        p[i + 1] = song::empty_attr;
    }
}

void prompt(const char *text) {
    gotoxy(16, 21);
    playback::alert_user();
    cprintf("%s", text);
}

} // namespace

// A reset hides the pointer and lifts its limits, so the limits go back at
// once; the two shows make up for the reset's hidden state. The reset also
// makes a button still held from the last click count as no new click.
void confine_mouse() {
    int status, buttons;
    mouse::mouse_reset(&status, &buttons);
    mouse::mouse_set_win(120, 624, 40, 152);
    mouse::show_mouse();
    mouse::show_mouse();
}

namespace {

void prepare_next_mark(const char *text) {
    mouse::hide_mouse();
    prompt(text);
    confine_mouse();
}

void menu_on(MenuEntry e) {
    gotoxy(10, menu_line);
    ui::highlight_on(e.from, e.to);
}

// highlight_off acts on the cursor's line: the caller has put the cursor on
// line 24.
void menu_off(MenuEntry e) {
    ui::highlight_off(e.from, e.to);
    restore_hot_letter(e.hot, menu_line);
}

void ordered(int32_t &begin, int32_t &end) {
    if (end < begin) std::swap(begin, end);
}

// Copies [begin, end) of every pitch row to `place`, pushing what stands
// from the place on later by the block's length; what is pushed past the
// row's end is lost, and a copy that does not fit is cut at the row's end.
// The block is taken before the room is opened, so the copy holds what was
// marked even when opening the room pushes the block itself off the row.
void paste(int32_t begin, int32_t end, int32_t place) {
    int32_t length = end - begin;
    if (length <= 0) return;
    int32_t moved = song::row_bytes - place - length;
    int32_t kept = std::min(length, song::row_bytes - place);
    std::vector<uint8_t> block(static_cast<size_t>(length));
    for (int r = 1; r <= song::grid_rows - 2; ++r) {
        uint8_t *p = pitch_row(r);
        std::memcpy(block.data(), p + begin, static_cast<size_t>(length));
        if (moved > 0) std::memmove(p + place + length, p + place, static_cast<size_t>(moved));
        std::memcpy(p + place, block.data(), static_cast<size_t>(kept));
    }
}

// The first steps of INSERT and DELETE: the menu word highlighted, then
// the two marks.
Marked mark_stretch(MenuEntry e, const char *first, const char *second, int32_t &begin,
                    int32_t &end) {
    mouse::hide_mouse();
    menu_on(e);
    return mark_begin_end(first, second, begin, end);
}

} // namespace

Marked mark_begin_end(const char *first, const char *second, int32_t &begin, int32_t &end) {
    prompt(first);
    mouse::show_mouse();
    int column = wait_for_mark();
    if (column == mark_cancelled) return Marked::cancelled_first;
    begin = mark_offset(column);
    mouse::hide_mouse();
    show_mark(begin);
    display_screen();
    prompt(second);
    confine_mouse();
    column = wait_for_mark();
    if (column == mark_cancelled) return Marked::cancelled_second;
    end = mark_offset(column);
    remove_mark(begin);
    ordered(begin, end);
    return Marked::done;
}

int32_t mark_offset(int column) {
    int32_t offset = grid_offset_at(column + 1);
    return std::clamp<int32_t>(offset, 0, song::row_bytes);
}

int wait_for_mark() {
    using namespace song;
    for (;;) {
        int left, right, column, line;
        mouse::mouse_status(&left, &right, &column, &line);
        // The view's top line does not count; a column past the last cell
        // marks the end of the row.
        int x = column + 1;
        if ((left || right) && x >= grid_left && x <= grid_right + 2 && line > grid_top &&
            line <= grid_bottom)
            return column;
        if (kbhit()) {
            switch (ui::get_char()) {
            case ui::key_esc: return mark_cancelled;
            case ui::key_left:
                view_col = static_cast<int16_t>(std::max(view_col - 2, 0));
                display_screen();
                break;
            case ui::key_right:
                view_col =
                    static_cast<int16_t>(std::min<int32_t>(view_col + 2, row_bytes - window_bytes));
                display_screen();
                break;
            case ui::key_up:
                top_row = static_cast<int16_t>(std::max(top_row - 1, 1));
                view_octave = static_cast<int16_t>(top_row / 12 + scale_low);
                display_screen();
                break;
            case ui::key_down:
                top_row = static_cast<int16_t>(std::min(top_row + 1, last_top_row()));
                view_octave = static_cast<int16_t>(top_row / 12 + scale_low);
                display_screen();
                break;
            default: break;
            }
        }
        delay(poll_ms);
    }
}

void copy_block() {
    const MenuEntry e = copy_entry;
    mouse::hide_mouse();
    menu_on(e);
    prompt("Mark the begining of the block to copy");
    mouse::show_mouse();
    int column = wait_for_mark();
    if (column == mark_cancelled) {
        gotoxy(10, menu_line);
        menu_off(e);
        message_blanks(46);
        return;
    }
    int32_t begin = mark_offset(column);
    show_mark(begin);
    display_screen();

    prepare_next_mark("Mark end of the block to copy      ");
    column = wait_for_mark();
    if (column == mark_cancelled) {
        gotoxy(10, menu_line);
        remove_mark(begin);
        menu_off(e);
        message_blanks(43);
        display_screen();
        return;
    }
    int32_t end = mark_offset(column);
    show_mark(end);
    display_screen();

    prepare_next_mark("Mark the place to put this copy        ");
    column = wait_for_mark();
    if (column == mark_cancelled) {
        gotoxy(10, menu_line);
        remove_mark(begin);
        remove_mark(end);
        menu_off(e);
        display_screen();
        message_blanks(41);
        return;
    }
    int32_t place = mark_offset(column);

    mouse::hide_mouse();
    gotoxy(16, 21);
    cprintf("Pasting in copy ... One moment please...");
    remove_mark(begin);
    remove_mark(end);
    ordered(begin, end);
    if (begin < place && place < end) {
        playback::alert_user();
        gotoxy(16, 21);
        cprintf("Blocks may NOT be copied with in themselves !");
        delay(refusal_ms);
        mouse::show_mouse();
        display_screen();
        gotoxy(10, menu_line);
        menu_off(e);
        return;
    }
    paste(begin, end, place);
    display_screen();
    gotoxy(10, menu_line);
    menu_off(e);
    confine_mouse();
}

namespace {
// INSERT's and DELETE's way out after Esc at the end mark: the beginning
// mark taken away, the word restored, the view redrawn, then the blanks.
void abandon_stretch(MenuEntry e, int32_t begin, int blanks) {
    gotoxy(10, menu_line);
    remove_mark(begin);
    menu_off(e);
    display_screen();
    message_blanks(blanks);
}

// Their way out once the grid is changed: the word restored, the blanks,
// the view redrawn, the mouse confined again.
void finish_stretch(MenuEntry e, int blanks) {
    gotoxy(10, menu_line);
    menu_off(e);
    message_blanks(blanks);
    display_screen();
    confine_mouse();
}
} // namespace

void insert_block() {
    const MenuEntry e = insert_entry;
    int32_t begin = 0, end = 0;
    switch (mark_stretch(e, "Mark the begining of the space to INSERT",
                         "Mark end of the space to INSERT      ", begin, end)) {
    case Marked::cancelled_first:
        gotoxy(10, menu_line);
        ui::highlight_off(e.from, e.to);
        message_blanks(44);
        restore_hot_letter(e.hot, menu_line);
        return;
    case Marked::cancelled_second: abandon_stretch(e, begin, 43); return;
    case Marked::done: break;
    }
    int32_t length = end - begin;
    for (int r = 1; r <= song::grid_rows - 2; ++r) {
        uint8_t *p = pitch_row(r);
        std::memmove(p + end, p + begin, static_cast<size_t>(song::row_bytes - end));
        fill_empty(p + begin, length);
    }
    finish_stretch(e, 43);
}

void delete_block() {
    const MenuEntry e = delete_entry;
    int32_t begin = 0, end = 0;
    switch (mark_stretch(e, "Mark the begining of the block to DELETE",
                         "Mark end of the block to DELETE      ", begin, end)) {
    case Marked::cancelled_first:
        gotoxy(10, menu_line);
        menu_off(e);
        message_blanks(42);
        return;
    case Marked::cancelled_second: abandon_stretch(e, begin, 42); return;
    case Marked::done: break;
    }
    int32_t length = end - begin;
    for (int r = 1; r <= song::grid_rows - 2; ++r) {
        uint8_t *p = pitch_row(r);
        std::memmove(p + begin, p + end, static_cast<size_t>(song::row_bytes - end));
        fill_empty(p + song::row_bytes - length, length);
    }
    finish_stretch(e, 37);
}

} // namespace editor
