#include "editor/undo.hpp"

#include "editor/history.hpp"
#include "editor/key_entry.hpp"
#include "editor/screen.hpp"
#include "files/rescue.hpp"
#include "pc/conio.hpp"
#include "playback/player.hpp"
#include "song/grid.hpp"
#include "ui/keys.hpp"
#include "ui/screen.hpp"

#include <cstdio>

namespace editor {

using namespace pc::conio;

namespace {

constexpr int key_ctrl_r = 0x12, key_ctrl_u = 0x15;
// Wide enough to cover the longest of these messages.
constexpr int message_width = 20;

// The undo step a menu key makes, null for a key that changes no song.
const char *step_of(int key) {
    switch (key) {
    case 'O':
    case 'o': return "COPY";
    case 'N':
    case 'n': return "INSERT";
    case 'D':
    case 'd': return "DELETE";
    case 'R':
    case 'r': return "CLEAR";
    case 'C':
    case 'c': return "SCALE";
    case 'E':
    case 'e': return "SPEED";
    case 'L':
    case 'l': return "LOAD";
    default: return nullptr;
    }
}

// Keys whose commands never write the grid.
bool leaves_grid(int key) {
    switch (key) {
    case ui::key_right:
    case ui::key_left:
    case ui::key_up:
    case ui::key_down:
    case ui::key_home:
    case ui::key_f1:
    case ui::key_f7:
    case ' ':
    case 'F':
    case 'f':
    case 'P':
    case 'p':
    case 'S':
    case 's':
    case 'I':
    case 'i':
    case 'G':
    case 'g': return true;
    default: return false;
    }
}

void show_message(const char *text) {
    textcolor(YELLOW);
    gotoxy(16, 21);
    cprintf("%-*s", message_width, text);
}

void moved(history::Moved m, const char *verb, const char *nothing) {
    playback::play_state = playback::stop_requested;
    if (!m.name) {
        gotoxy(16, 21);
        playback::alert_user();
        show_message(nothing);
        return;
    }
    if (m.settings_changed) {
        // Labels of another scale may be wider than the new ones.
        textcolor(YELLOW);
        for (int y = 6; y <= 20; ++y) {
            gotoxy(2, y);
            cprintf("%11s", "");
        }
    }
    display_screen();
    char text[message_width + 1];
    std::snprintf(text, sizeof text, "%s %s", verb, m.name);
    show_message(text);
}

} // namespace

void undo_command() {
    moved(history::undo(), "UNDO", "Nothing to UNDO");
}

void redo_command() {
    moved(history::redo(), "REDO", "Nothing to REDO");
}

void track_stroke(bool button_down) {
    if (button_down) {
        if (!history::step_open())
            history::begin_step("PAINT", "ERASE");
        else if (!file_name_starred())
            show_file_name(); // at the stroke's first change; the rest at its end
    } else if (history::step_open()) {
        history::end_step();
        show_file_name();
    }
}

bool carry_out(int key, bool (*menu_command)(int)) {
    if (key_entry::active() && key_entry::take_key(key)) return true;
    // A command may write the grid at any point, and redraw between its
    // writes: the header's * looks again before and after it. Only moving
    // the view, playing and reading leave the grid as it was.
    bool writes = !leaves_grid(key);
    if (writes) files::grid_may_change();
    bool go_on = true;
    switch (key) {
    case 'U':
    case 'u':
    case key_ctrl_u: undo_command(); break;
    case key_ctrl_r: redo_command(); break;
    case 'K':
    case 'k': key_entry::enter(); break;
    default: {
        const char *step = step_of(key);
        if (step) history::begin_step(step);
        go_on = menu_command(key);
        if (step) history::end_step();
    }
    }
    key_entry::follow_view();
    if (writes) {
        files::grid_may_change();
        if (go_on) show_file_name();
    }
    return go_on;
}

} // namespace editor
