#include "editor/command_loop.hpp"

#include "editor/block.hpp"
#include "editor/commands.hpp"
#include "editor/key_entry.hpp"
#include "editor/playhead.hpp"
#include "editor/scale.hpp"
#include "editor/screen.hpp"
#include "editor/speed.hpp"
#include "editor/undo.hpp"
#include "files/load.hpp"
#include "files/rescue.hpp"
#include "files/save.hpp"
#include "files/write.hpp"
#include "mouse/mouse1.hpp"
#include "pc/conio.hpp"
#include "pc/host.hpp"
#include "playback/compiler.hpp"
#include "playback/player.hpp"
#include "song/grid.hpp"
#include "song/pitch.hpp"
#include "ui/keys.hpp"
#include "ui/screen.hpp"
#include "ui/text_viewer.hpp"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace editor {

using namespace pc::conio;
using playback::play_state;
using ui::video_mem;
using ui::win_info;

namespace {

constexpr unsigned pass_ms = 50;
constexpr unsigned preview_ms = 500;
// The player takes up a stop request on its next tick, a tenth of a
// millisecond away; this only bounds the wait should the clock stand still.
constexpr int stop_wait_ms = 100;

// The notice mailbox: one writer at a time takes it from empty to
// writing, fills it and marks it posted; the loop takes it back to empty.
enum : int { notice_empty, notice_writing, notice_posted };
std::atomic<int> notice_box{notice_empty};
char notice_text[64];
unsigned notice_ms = 0;
// The notice on the message line, and when it goes.
bool notice_standing = false;
uint64_t notice_ends_ns = 0;

uint64_t now_ns() {
    return pc::host().now_ns();
}

// Painted over by the redraw of the view, as the editor's messages are.
void take_down_notice() {
    if (!notice_standing) return;
    notice_standing = false;
    mouse::hide_mouse();
    display_screen();
    mouse::show_mouse();
}

// One pass's share of the notice: said when posted, taken down at its time.
void tend_notice() {
    if (notice_standing && now_ns() >= notice_ends_ns) take_down_notice();
    if (!notice_standing) show_notice();
}

// Screen cell (x, y) of the grid window and the grid cell it shows, written
// in the order screen character, grid character, screen attribute, grid
// attribute.
void put_cell(int x, int y, uint8_t character, uint8_t attribute) {
    using namespace song;
    uint8_t *screen = video_mem + (y - 1) * 160 + (x - 1) * 2;
    uint8_t *grid =
        screen_mem + static_cast<int32_t>(grid_row_at(y)) * row_bytes + grid_offset_at(x);
    mouse::hide_mouse();
    screen[0] = character;
    grid[0] = character;
    screen[1] = attribute;
    grid[1] = attribute;
    files::grid_may_change();
    mouse::show_mouse();
}

void highlight(int from, int to, int row) {
    gotoxy(from, row);
    ui::highlight_on(from, to);
}

// The word back in white (on blue when asked), its hot letter in yellow on
// blue.
void restore(int from, int to, int row, int hotkey, bool blue_background) {
    textcolor(WHITE);
    if (blue_background) textbackground(BLUE);
    gettextinfo(&win_info);
    gotoxy(from, row);
    ui::highlight_off(from, to);
    restore_hot_letter(hotkey, row);
}

} // namespace

void stop_playback() {
    play_state = playback::stop_requested;
}

void instructions_command() {
    highlight(20, 31, 23);
    PlayheadHidden help_page; // the song plays on while the help is read, without its playhead
    ui::instructions();
    restore(20, 31, 23, 20, true);
}

void play() {
    stop_playback();
    highlight(33, 36, 23);
    // The attention sound may have overwritten the stream: always compile.
    playback::format_song();
    start_with_playhead(false);
    restore(33, 36, 23, 33, true);
}

void clear() {
    stop_playback();
    highlight(55, 59, 24);
    playback::alert_user();
    textcolor(YELLOW);
    gettextinfo(&win_info);
    gotoxy(16, 21);
    cprintf("Clear song!  are you sure ?( Y or N ) ");
    _setcursortype(_NORMALCURSOR);
    // The whole key: an arrow is one "no", with nothing left behind.
    int key = ui::get_char();
    if (key > 0 && key < 256) putch(key);
    _setcursortype(_NOCURSOR);
    message_blanks(42);
    if (key == 'y' || key == 'Y') {
        song::clear_mus_mem();
        std::strcpy(song::file_name, "NEW");
        song::set_bars();
        display_screen();
    }
    restore(55, 59, 24, 59, false);
    textcolor(YELLOW);
    gettextinfo(&win_info);
    display_screen();
    message_blanks(52);
}

void load(const char *name) {
    stop_playback();
    mouse::hide_mouse();
    highlight(44, 47, 23);
    if (files::file_set_up(name) != 0) {
        gotoxy(16, 21);
        playback::alert_user();
        cprintf("ERROR in loading FILE !");
        delay(1000);
        message_blanks(26);
        restore(44, 47, 23, 44, true);
        display_screen();
        mouse::show_mouse();
        return;
    }
    message_blanks(42);
    restore(44, 47, 23, 44, false);
    song::set_bars();
    display_screen();
    mouse::show_mouse();
}

// True when the user confirms.
bool confirm_exit() {
    stop_playback();
    gotoxy(16, 21);
    playback::alert_user();
    textcolor(YELLOW);
    cprintf("EXIT, are you sure ? ( Y or N )");
    playback::alert_user();
    _setcursortype(_NORMALCURSOR);
    int key = ui::get_char();
    _setcursortype(_NOCURSOR);
    if (key == 'y' || key == 'Y') return true;
    message_blanks(35);
    return false;
}

void scroll_right() {
    int32_t last = song::row_bytes - window_bytes;
    int32_t col = song::view_col + 2;
    song::view_col = static_cast<int16_t>(col > last ? last : col);
    display_screen();
}

void scroll_left() {
    song::view_col = static_cast<int16_t>(song::view_col - 2);
    if (song::view_col < 0) song::view_col = 0;
    display_screen();
}

void set_top_row(int row) {
    song::top_row = static_cast<int16_t>(row);
    song::view_octave = static_cast<int16_t>(song::top_row / 12 + song::scale_low);
    display_screen();
}

void scroll_up() {
    int row = song::top_row - 1;
    set_top_row(row <= 1 ? 1 : row);
}

void scroll_down() {
    int row = song::top_row + 1;
    int last = last_top_row();
    set_top_row(row >= last ? last : row);
}

void home() {
    stop_playback();
    song::view_col = 0;
    display_screen();
}

// The pitch of the row under the pointer, for half a second.
void preview_pitch() {
    stop_playback();
    // The player silences the speaker when it takes up the stop; the tone
    // must start after that or the player would cut it off.
    for (int waited = 0; play_state != playback::idle && waited < stop_wait_ms; ++waited) delay(1);
    int left, right, column, row;
    mouse::mouse_status(&left, &right, &column, &row);
    if (row < grid_top || row > grid_bottom) return;
    sound(static_cast<unsigned>(song::row_freq[grid_row_at(row) - 1]));
    delay(preview_ms);
    nosound();
}

namespace {
bool waiting = false;
// Marks the command loop's pause, however it ends.
struct Waiting {
    Waiting() { waiting = true; }
    ~Waiting() { waiting = false; }
};

} // namespace

void post_notice(const char *text, unsigned ms) {
    if (!text || !text[0]) return;
    int empty = notice_empty;
    if (!notice_box.compare_exchange_strong(empty, notice_writing, std::memory_order_acquire))
        return;
    std::snprintf(notice_text, sizeof notice_text, "%s", text);
    notice_ms = ms;
    notice_box.store(notice_posted, std::memory_order_release);
}

void show_notice() {
    if (notice_box.load(std::memory_order_acquire) != notice_posted) return;
    take_down_notice();
    mouse::hide_mouse();
    gotoxy(16, 21);
    cprintf("%s", notice_text);
    mouse::show_mouse();
    notice_standing = true;
    notice_ends_ns = now_ns() + uint64_t{notice_ms} * 1000000u;
    notice_box.store(notice_empty, std::memory_order_release);
}

void say_notice(const char *text, unsigned ms) {
    take_down_notice();
    mouse::hide_mouse();
    gotoxy(16, 21);
    cprintf("%.63s", text);
    mouse::show_mouse();
    notice_standing = true;
    notice_ends_ns = now_ns() + uint64_t{ms} * 1000000u;
}

void reset_notice() {
    notice_standing = false;
}

void get_input() {
    for (;;) {
        tend_notice();
        int left, right, column, row;
        mouse::mouse_status(&left, &right, &column, &row);
        int x = column + 1, y = row;
        track_stroke(left || right);
        if (in_grid_window(x, y)) {
            if (left) put_cell(x, y, song::note_char, song::note_attr);
            if (right) put_cell(x, y, song::empty_char, song::empty_attr);
        }
        // The pause ends as soon as a key or a mouse report comes in; a key
        // that is already waiting is carried out at once.
        {
            Waiting pause;
            if (!kbhit()) playhead_pause(pass_ms);
        }
        if (kbhit()) {
            // A command may need the message line: the notice goes first.
            take_down_notice();
            if (!carry_out(ui::get_char(), command)) return;
        }
    }
}

bool waiting_for_command() {
    return waiting;
}

bool command(int key) {
    const Command *c = command_for(key);
    // Keys without a command, and the editor's own while the keyboard puts
    // notes, do nothing.
    if (!c || (c->where == Where::editor && key_entry::active())) return true;
    return c->run(key);
}

} // namespace editor
