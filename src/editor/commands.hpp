// The editor's commands in one table: for each its keys, its name, a line
// that says what it does, the undo step it makes and where it works. The
// command loop carries keys out from it, undo names its steps from it, and
// the key card, the help and the command line's --help list what it holds.
#pragma once

#include <cstdio>

namespace editor {

// Where a command's keys work: in the editor only (while the keyboard puts
// notes, its letters, arrows and Space are the note entry's), or in both.
enum class Where { editor, both };

struct Command {
    const char *keys;        // as the key card and the help write them: "X Esc", "Ctrl-R"
    int codes[5];            // what get_char gives for them, 0 after the last
    const char *name;        // the menu word, or a name in its style
    const char *description; // one short line (26 characters at most)
    bool on_menu;            // a word of the menu bar
    const char *undo_step;   // the undo step it makes, null when it changes no song
    Where where;
    bool keeps_grid; // never writes the grid (moves the view, plays, reads)
    // Carries the command out for `key`, one of its codes; false when the
    // user has confirmed EXIT.
    bool (*run)(int key);
};

extern const Command commands[];
extern const int command_count;

// The command a key stands for, null for a key that has none.
const Command *command_for(int key);

// "%-8s%-15s%s": how the help and --help write a command's line.
void format_command_line(const Command &c, char *out, int size);

// The keys beyond the menu bar, a line each, for the command line's help.
void print_other_keys(std::FILE *out);

} // namespace editor
