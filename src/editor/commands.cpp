/*
 * Ties key codes to actions through one table, whose rows pair a few codes and texts with a small
 * function that calls the module doing the work. command_for finds the row for a key; that row's
 * run then gets the same key and answers whether the command loop goes on. Several rows go through
 * stopping, which halts playback before the work begins. The two printing functions at the end
 * read the same rows, so a command's keys and description are written down in one place.
 */
#include "editor/commands.hpp"

#include "editor/block.hpp"
#include "editor/command_loop.hpp"
#include "editor/key_card.hpp"
#include "editor/key_entry.hpp"
#include "editor/playhead.hpp"
#include "editor/scale.hpp"
#include "editor/screen.hpp"
#include "editor/speed.hpp"
#include "editor/undo.hpp"
#include "files/save.hpp"
#include "files/write.hpp"
#include "ui/keys.hpp"

namespace editor {

namespace {
// Ctrl with a letter gives the letter's place in the alphabet: R is the 18th, 0x12, and U the
// 21st, 0x15.
constexpr int ctrl_r = 0x12, ctrl_u = 0x15;

// A command that changes the song, its settings or the stream stops the
// song before it starts its work.
bool stopping(void (*work)()) {
    stop_playback();
    work();
    // The work returns nothing, so the loop goes on whether it was carried through or not; EXIT is
    // the one row that can answer false.
    return true;
}
} // namespace

// The menu bar's words first, in its order; then the keys beyond it.
const Command commands[] = {
    {"I",
     {'I', 'i'},
     "INSTRUCTIONS",
     "this help",
     true,
     nullptr,
     Where::editor,
     true,
     [](int) {
         instructions_command(); // the song plays on while the help is read
         return true;
     }},
    {"P",
     {'P', 'p'},
     "PLAY",
     "the song, from its start",
     true,
     nullptr,
     Where::editor,
     true,
     [](int) {
         play();
         return true;
     }},
    {"S",
     {'S', 's'},
     "STOP",
     "the song",
     true,
     nullptr,
     Where::editor,
     true,
     [](int) {
         stop_playback();
         return true;
     }},
    {"L",
     {'L', 'l'},
     "LOAD",
     "a song file",
     true,
     "LOAD",
     Where::editor,
     false,
     [](int) {
         // load has a parameter with a default, so its type does not fit the plain void function
         // that stopping takes. Without an argument it asks the user through the chooser.
         load();
         return true;
     }},
    {"A",
     {'A', 'a'},
     "SAVE",
     "the song to a file",
     true,
     nullptr,
     Where::editor,
     false,
     [](int) { return stopping(files::save_file); }},
    {"X Esc",
     {'X', 'x', ui::key_esc},
     "EXIT",
     "leave ZIMBRAL (asks first)",
     true,
     nullptr,
     Where::editor,
     false,
     [](int) { return !confirm_exit(); }},
    {"C",
     {'C', 'c'},
     "SCALE",
     "the pitches of the rows",
     true,
     "SCALE",
     Where::editor,
     false,
     [](int) { return stopping(set_scale); }},
    {"E",
     {'E', 'e'},
     "SPEED",
     "cells a second",
     true,
     "SPEED",
     Where::editor,
     false,
     [](int) {
         // Two calls follow the stop here, which is why this row does not use stopping: the screen
         // is drawn again once change_speed is back.
         stop_playback();
         change_speed();
         display_screen();
         return true;
     }},
    {"G",
     {'G', 'g'},
     "GOTO",
     "go to a bar",
     true,
     nullptr,
     Where::editor,
     true,
     [](int) { return stopping(change_location); }},
    {"O",
     {'O', 'o'},
     "COPY",
     "a marked block elsewhere",
     true,
     "COPY",
     Where::editor,
     false,
     [](int) { return stopping(copy_block); }},
    {"N",
     {'N', 'n'},
     "INSERT",
     "open an empty space",
     true,
     "INSERT",
     Where::editor,
     false,
     [](int) { return stopping(insert_block); }},
    {"D",
     {'D', 'd'},
     "DELETE",
     "take a marked block out",
     true,
     "DELETE",
     Where::editor,
     false,
     [](int) { return stopping(delete_block); }},
    {"R",
     {'R', 'r'},
     "CLEAR",
     "empty the song (asks)",
     true,
     "CLEAR",
     Where::editor,
     false,
     [](int) {
         // clear reports nothing back, so the loop goes on even when the user declines.
         clear();
         return true;
     }},

    {"W",
     {'W', 'w'},
     "WRITE",
     "for other programs",
     false,
     nullptr,
     Where::editor,
     false,
     [](int) { return stopping(files::write_export); }},
    {"U",
     {'U', 'u'},
     "UNDO",
     "the last change",
     false,
     nullptr,
     Where::editor,
     false,
     [](int) {
         undo_command();
         return true;
     }},
    {"Ctrl-U",
     {ctrl_u},
     "UNDO",
     "also while keys put notes",
     false,
     nullptr,
     Where::both,
     false,
     [](int) {
         // A row of its own, since `where` holds for all the codes of a row: plain U is a note key
         // in the keyboard entry, so it cannot be marked as working in both.
         undo_command();
         return true;
     }},
    {"Ctrl-R",
     {ctrl_r},
     "REDO",
     "what was undone",
     false,
     nullptr,
     Where::both,
     false,
     [](int) {
         redo_command();
         return true;
     }},
    // While the entry is on, it takes K itself to leave.
    {"K",
     {'K', 'k'},
     "KEYBOARD NOTES",
     "on and off",
     false,
     nullptr,
     Where::both,
     false,
     [](int) {
         key_entry::enter();
         return true;
     }},
    {"F",
     {'F', 'f'},
     "FOLLOW",
     "the playhead, on and off",
     false,
     nullptr,
     Where::editor,
     true,
     [](int) {
         toggle_follow();
         return true;
     }},
    {"Space",
     {' '},
     "PLAY FROM HERE",
     "from the mouse, or stop",
     false,
     nullptr,
     Where::editor,
     true,
     [](int) {
         // Marked for the editor alone because the keyboard entry takes Space itself, to put or
         // erase the note under its cursor.
         play_from_here_or_stop();
         return true;
     }},
    {"F7",
     {ui::key_f7},
     "LOOP",
     "a marked stretch",
     false,
     nullptr,
     Where::both,
     true,
     [](int) {
         loop_stretch();
         return true;
     }},
    {"F1",
     {ui::key_f1},
     "PITCH",
     "of the row under the mouse",
     false,
     nullptr,
     Where::both,
     true,
     [](int) {
         preview_pitch();
         return true;
     }},
    {"Home",
     {ui::key_home},
     "BACK TO START",
     "stop, to the song's start",
     false,
     nullptr,
     Where::both,
     true,
     [](int) {
         home();
         return true;
     }},
    {"Arrows",
     {ui::key_right, ui::key_left, ui::key_up, ui::key_down},
     "SCROLL",
     "a cell or a row",
     false,
     nullptr,
     Where::editor,
     true,
     [](int key) {
         // The only row whose work depends on which of its codes came in. run must get one of
         // those four, so default stands for key_down.
         switch (key) {
         case ui::key_right: scroll_right(); break;
         case ui::key_left: scroll_left(); break;
         case ui::key_up: scroll_up(); break;
         default: scroll_down(); break;
         }
         return true;
     }},
    {"?",
     {'?'},
     "KEYS",
     "this card of all the keys",
     false,
     nullptr,
     Where::both,
     true,
     [](int) {
         key_card();
         return true;
     }},
};

// The key card splits this count over two columns of 13 rows above its footer: 25 commands give 13
// on the left and 12 on the right. A 27th would find no row there.
const int command_count = static_cast<int>(sizeof commands / sizeof commands[0]);

// Searches in table order, so a code entered in two rows would reach only the earlier one.
const Command *command_for(int key) {
    if (key == 0) return nullptr;
    for (const Command &c : commands)
        for (int code : c.codes) {
            // Places the initializer leaves out are zero, so 0 ends a row's list: {'I', 'i'} is
            // followed by three of them.
            if (code == 0) break;
            if (code == key) return &c;
        }
    return nullptr;
}

// Pads the keys to 8 characters and the name to 15, so that the descriptions line up at column 24.
// A name of 15 characters or more would touch its description. A line too long for `size` is cut,
// still with its closing zero.
void format_command_line(const Command &c, char *out, int size) {
    std::snprintf(out, static_cast<size_t>(size), "%-8s%-15s%s", c.keys, c.name, c.description);
}

void print_other_keys(std::FILE *out) {
    // Room enough: 8 for the keys, 15 for the name and at most 26 for the description make 49.
    char line[80];
    for (const Command &c : commands) {
        if (c.on_menu) continue;
        format_command_line(c, line, sizeof line);
        std::fprintf(out, "  %s\n", line);
    }
}

} // namespace editor
