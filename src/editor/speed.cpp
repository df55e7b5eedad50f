#include "editor/speed.hpp"

#include "editor/screen.hpp"
#include "pc/conio.hpp"
#include "playback/player.hpp"
#include "song/grid.hpp"
#include "ui/keys.hpp"
#include "ui/screen.hpp"

#include <cstdint>

namespace editor {

using namespace pc::conio;
using ui::win_info;

namespace {

constexpr int menu_line = 24;

// Shows an error and waits for one key, taken whole: an arrow or function
// key is read with both its codes, so nothing is left for the editor.
void refuse(const char *message) {
    _setcursortype(_NOCURSOR);
    playback::alert_user();
    gotoxy(16, 21);
    cprintf("%s", message);
    ui::get_char();
}

} // namespace

void change_speed() {
    using namespace song;
    gotoxy(10, menu_line);
    ui::highlight_on(25, 29);
    gotoxy(16, 21);
    playback::alert_user();
    textcolor(YELLOW);
    gettextinfo(&win_info);
    cprintf("Enter the new SPEED : ");
    _setcursortype(_NORMALCURSOR);
    int n = ui::ret_num();
    if (n < min_speed || n > max_speed) {
        refuse("Not a valid SPEED .. any key");
        message_blanks(43);
        gotoxy(10, menu_line);
        textcolor(WHITE);
        gettextinfo(&win_info);
        ui::highlight_off(25, 29);
        restore_hot_letter(27, menu_line);
        return;
    }
    _setcursortype(_NOCURSOR);
    speed = static_cast<int16_t>(n);
    set_bars();
    display_screen();
    // The redraw above still shows the old capacity; the caller's redraw
    // shows the new one.
    max_seconds = static_cast<int16_t>(row_bytes / 2 / speed);
    gotoxy(10, menu_line);
    textcolor(WHITE);
    gettextinfo(&win_info);
    ui::highlight_off(25, 29);
    message_blanks(38);
    restore_hot_letter(27, menu_line);
}

void change_location() {
    using namespace song;
    gotoxy(10, menu_line);
    ui::highlight_on(31, 34);
    gotoxy(16, 21);
    playback::alert_user();
    cprintf("Enter the new BAR location : ");
    _setcursortype(_NORMALCURSOR);
    int b = ui::ret_num();
    // The bound is twice the bars a row holds: a bar past the song's end but
    // within it brings the view to the end.
    if (b > row_bytes / speed) {
        refuse("Not a valid bar location.. any key");
        message_blanks(39);
        gotoxy(10, menu_line);
        ui::highlight_off(31, 34);
        restore_hot_letter(31, menu_line);
        return;
    }
    _setcursortype(_NOCURSOR);
    if (b < 0) b = 0;
    bar_number = static_cast<int16_t>(b);
    int32_t col = 2 * static_cast<int32_t>(speed) * b;
    int32_t last = row_bytes - window_bytes;
    view_col = static_cast<int16_t>(col > last ? last : col);
    display_screen();
    gotoxy(10, menu_line);
    ui::highlight_off(31, 34);
    message_blanks(38);
    restore_hot_letter(31, menu_line);
}

} // namespace editor
