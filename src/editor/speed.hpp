// Two one-number dialogs on the message line: SPEED sets the cells played per
// second (also the length of a bar in cells), GOTO brings a bar to the view's
// left edge.
#pragma once

namespace editor {

void change_speed();    // the caller redraws afterwards, showing the new capacity
void change_location(); // GOTO

} // namespace editor
