// The song compiler: the grid, column by column, into the note stream that
// the player sounds and the song file stores.
#pragma once

namespace playback {
// Compiles the whole grid into file_mem, from its start, ending with (4, 0).
void format_song();
} // namespace playback
