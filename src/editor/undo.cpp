#include "editor/undo.hpp"

#include "editor/commands.hpp"
#include "editor/history.hpp"
#include "editor/key_entry.hpp"
#include "editor/screen.hpp"
#include "files/rescue.hpp"
#include "pc/conio.hpp"
#include "playback/player.hpp"
#include "song/grid.hpp"
#include "ui/screen.hpp"

#include <cstdio>

namespace editor {

using namespace pc::conio;

namespace {

// Wide enough to cover the longest of these messages.
constexpr int message_width = 20;

// The undo step a key's command makes, as the command table names it; null
// for one that changes no song.
const char *step_of(int key) {
    const Command *c = command_for(key);
    return c ? c->undo_step : nullptr;
}

// Keys whose commands never write the grid.
bool leaves_grid(int key) {
    const Command *c = command_for(key);
    return c && c->keeps_grid;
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
        for (int y = grid_top; y <= grid_bottom; ++y) {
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

bool carry_out(int key, bool (*command)(int)) {
    if (key_entry::active() && key_entry::take_key(key)) return true;
    // A command may write the grid at any point, and redraw between its
    // writes: the header's * looks again before and after it. Only moving
    // the view, playing and reading leave the grid as it was.
    bool writes = !leaves_grid(key);
    if (writes) files::grid_may_change();
    const char *step = step_of(key);
    if (step) history::begin_step(step);
    bool go_on = command(key);
    if (step) history::end_step();
    key_entry::follow_view();
    if (writes) {
        files::grid_may_change();
        if (go_on) show_file_name();
    }
    return go_on;
}

} // namespace editor
