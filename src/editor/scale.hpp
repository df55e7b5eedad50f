// The SCALE dialog: a note scale of whole octaves or a user scale of evenly
// spaced pitches in Hz, asked for on the message line. A scale with another
// number of rows needs a new grid, so the user is warned that the song goes.
#pragma once

namespace editor {

void set_scale();

} // namespace editor
