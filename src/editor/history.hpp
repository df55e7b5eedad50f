// The song's history, for undo and redo. A step is one change to the song:
// a stroke of the mouse from press to release, one key of the keyboard note
// entry, or one command (COPY, INSERT, DELETE, CLEAR, SCALE, SPEED, LOAD).
//
// begin_step takes a copy of the song as it stands; end_step compares the
// song with it and keeps only what the change touched: the stretches of
// grid cells that differ, packed (a small palette of cell values, runs, and
// a few bits a cell between them), and the settings when they differ.
// Undoing a step swaps what it keeps with the song, so that the same record
// then redoes it. The oldest steps go first once max_steps or max_bytes is
// reached; a new change drops the steps that could be redone.
#pragma once

#include <cstddef>
#include <cstdint>

namespace editor::history {

constexpr size_t max_steps = 1000;
constexpr size_t max_bytes = size_t{16} << 20;

// Opens a step (ending one left open). When `erase_name` is given and the
// step puts no note anywhere, it is called that instead.
void begin_step(const char *name, const char *erase_name = nullptr);
// Keeps the open step when it changed the grid or the settings.
void end_step();
bool step_open();

struct Moved {
    const char *name = nullptr; // the step undone or redone; null when there was none
    bool settings_changed = false;
};
Moved undo();
Moved redo();

size_t undo_steps();
size_t redo_steps();
// Everything the history holds: its steps and its copy of the grid.
size_t bytes_held();

void reset();

} // namespace editor::history
