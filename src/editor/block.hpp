// The block commands: COPY, INSERT and DELETE. The user marks a stretch of
// time with the mouse (and, for a copy, a place); the command then acts on
// every pitch row at once. The marker rows are never touched.
#pragma once

#include <cstdint>

namespace editor {

// What wait_for_mark gives when the user pressed Esc.
constexpr int mark_cancelled = -1;

// Waits for a click on lines 7 to 20 of the grid window and gives its column
// as mouse_status reports it (counted from 0), or mark_cancelled for Esc.
// The arrow keys scroll the view meanwhile; other keys are ignored.
int wait_for_mark();

// The byte offset within every row that a click in `column` marks: from
// view_col (column 15) up to view_col + 126 (column 78), never past the row.
int32_t mark_offset(int column);

// How the two marks of a stretch ended.
enum class Marked { done, cancelled_first, cancelled_second };

// The two marks of a stretch, as INSERT and DELETE take them (the caller has
// hidden the pointer): the first prompt, the beginning, shown in every pitch
// row, the second prompt, the end. When done, the beginning mark is removed
// again and the marks are in order (byte offsets within a row); the exits
// after Esc are the caller's.
Marked mark_begin_end(const char *first, const char *second, int32_t &begin, int32_t &end);

// A mark's cells set back to their own attributes, in every pitch row.
void remove_mark(int32_t offset);

// The editor's confinement back after a reset; a button still held from the
// last click then counts as no new click.
void confine_mouse();

void copy_block();
void insert_block();
void delete_block();

} // namespace editor
