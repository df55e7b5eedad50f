#include "editor/scale.hpp"

#include "editor/screen.hpp"
#include "files/song_file.hpp"
#include "pc/conio.hpp"
#include "playback/player.hpp"
#include "song/grid.hpp"
#include "song/pitch.hpp"
#include "ui/keys.hpp"
#include "ui/screen.hpp"

#include <cctype>
#include <cstdint>

namespace editor {

using namespace pc::conio;
using ui::win_info;

namespace {

constexpr unsigned error_ms = 1500;
constexpr unsigned increment_ms = 1000;

constexpr int lowest_octave = 1, highest_octave = 8;
constexpr int lowest_sound = files::lowest_user_pitch, highest_low_sound = files::highest_user_low,
              highest_sound = files::highest_user_pitch;
// Between 24 and 95 steps: the view's 15 rows fit below row 10, and the
// pitch table's 96 entries hold every row.
constexpr int min_steps = 24, max_steps = 95;

const char *const bad_scale = "Not a valid scale number returning to editor    ";
const char *const bad_sound = "Not a valid sound value returning to editor    ";
const char *const warning = "Warning present song will be lost, continue? ( Y or N) ";

// A blank run, then the cursor back at its start for what comes next.
void clear_line(int count) {
    message_blanks(count);
    gotoxy(16, 21);
}

// A letter answer: only the low byte of the key counts, in upper case.
int letter() {
    return std::toupper(ui::get_char() & 0xFF);
}

void closing() {
    gotoxy(10, 24);
    textcolor(WHITE);
    gettextinfo(&win_info);
    ui::highlight_off(19, 23);
    restore_hot_letter(20, 24);
}

void error_exit(const char *message, int blank_count) {
    _setcursortype(_NOCURSOR);
    gotoxy(16, 21);
    playback::alert_user();
    cprintf("%s", message);
    delay(error_ms);
    message_blanks(blank_count);
    closing();
}

// True when the user lets the song go.
bool song_may_go() {
    playback::alert_user();
    gotoxy(16, 21);
    cprintf("%s", warning);
    return letter() == 'Y';
}

// The rows a scale gives the grid.
int rows_of(int16_t mode, int low, int high, int step) {
    return files::rows_for({mode, static_cast<int16_t>(low), static_cast<int16_t>(high),
                            static_cast<int16_t>(step), song::speed});
}

void note_scale() {
    using namespace song;
    clear_line(50);
    _setcursortype(_NORMALCURSOR);
    playback::alert_user();
    cprintf("Enter the bottom scale number( 1 - 8 ): ");
    int bottom = ui::ret_num();
    if (bottom < lowest_octave || bottom > highest_octave) {
        error_exit(bad_scale, 45);
        return;
    }
    clear_line(51);
    playback::alert_user();
    cprintf("Enter the top scale ( %i - 8) : ", bottom + 1);
    int top = ui::ret_num();
    if (top < bottom + 1 || top > highest_octave) {
        error_exit(bad_scale, 47);
        return;
    }
    // As many octaves as now: the song stays and sounds in the new octaves.
    // It stays only in a grid of the same shape, though: with another number
    // of rows every row would begin at another offset.
    int rows = rows_of(0, bottom, top, song::scale_step);
    bool stays = top - bottom == scale_high - scale_low && rows == grid_rows;
    if (!stays && !song_may_go()) {
        message_blanks(59);
        _setcursortype(_NOCURSOR);
        closing();
        return;
    }
    message_blanks(59);
    _setcursortype(_NOCURSOR);
    files::set_shape(
        {0, static_cast<int16_t>(bottom), static_cast<int16_t>(top), scale_step, speed});
    view_octave = static_cast<int16_t>(bottom);
    if (!stays) {
        clear_mus_mem();
        set_bars();
    }
    display_screen();
    closing();
}

void user_scale() {
    using namespace song;
    clear_line(53);
    _setcursortype(_NORMALCURSOR);
    playback::alert_user();
    cprintf("Enter the lowest sound value : ");
    int low = ui::ret_num();
    if (low < lowest_sound || low > highest_low_sound) {
        error_exit(bad_sound, 45);
        return;
    }
    clear_line(50);
    playback::alert_user();
    cprintf("Enter the highest sound value : ");
    int high = ui::ret_num();
    // A range narrower than 24 Hz has no increment that gives 24 steps.
    if (high < low + min_steps || high > highest_sound) {
        error_exit(bad_sound, 45);
        return;
    }
    clear_line(47);
    playback::alert_user();
    cprintf("Enter the increment value : ");
    int increment = ui::ret_num();

    int range = high - low;
    int largest = range / min_steps;
    if (increment < 1 || increment > largest || range / increment > max_steps) {
        message_blanks(41);
        playback::alert_user();
        gotoxy(16, 21);
        cprintf("%i is not a valid increment", increment);
        delay(increment_ms);
        // The largest increment still giving 24 steps, or one giving at most
        // 93: both valid for a range of 24 Hz or more.
        int proposal = increment > largest ? largest : range / 94 + 1;
        playback::alert_user();
        gotoxy(16, 21);
        cprintf("Would %i be acceptable ? ( Y or N ) : ", proposal);
        int answer = letter();
        message_blanks(54);
        if (answer != 'Y') {
            _setcursortype(_NOCURSOR);
            closing();
            return;
        }
        increment = proposal;
    }

    int rows = rows_of(2, low, high, increment);
    bool stays = rows == grid_rows;
    if (!stays) {
        if (!song_may_go()) {
            message_blanks(59);
            _setcursortype(_NOCURSOR);
            message_blanks(59);
            closing();
            return;
        }
        message_blanks(57);
    }
    _setcursortype(_NOCURSOR);
    files::set_shape({2, static_cast<int16_t>(low), static_cast<int16_t>(high),
                      static_cast<int16_t>(increment), speed});
    view_octave = static_cast<int16_t>(low);
    if (!stays) {
        clear_mus_mem();
        set_bars();
    }
    // The note names are longer than the Hz labels that replace them.
    for (int y = grid_top; y <= grid_bottom; ++y) {
        gotoxy(2, y);
        cprintf("%11s", "");
    }
    display_screen();
    closing();
}

} // namespace

void set_scale() {
    gotoxy(10, 24);
    ui::highlight_on(19, 23);
    playback::alert_user();
    gotoxy(16, 21);
    _setcursortype(_NORMALCURSOR);
    textcolor(YELLOW);
    gettextinfo(&win_info);
    cprintf("Enter U for User scale or N for Note scale : ");
    for (;;) {
        int key = letter();
        if (key == 'N') {
            note_scale();
            return;
        }
        if (key == 'U') {
            user_scale();
            return;
        }
        if (key == ui::key_esc) {
            _setcursortype(_NOCURSOR);
            closing();
            message_blanks(49);
            return;
        }
        gotoxy(61, 21);
    }
}

} // namespace editor
