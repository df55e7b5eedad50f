// Offline render: the note stream stored in a song file, played through the
// player tick by tick and written as a 16-bit mono WAV at 48,000 Hz.
#pragma once

namespace host {
// Returns the exit status: 0, or 1 with a message on standard error.
int render_main(const char *song_path, const char *wav_path);
} // namespace host
