// Nothing lost when the program is killed: a song changed since it was last
// saved or loaded is written, on the way out, to a song file of its own
// (RESCUE1.ZMB, RESCUE2.ZMB, ...) that replaces nothing.
#pragma once

#include <cstdint>

namespace files {

// The grid's notes and the settings as they stand now, as one number. The
// grid's share is worked out again only after grid_may_change(); the
// settings are looked at every time.
uint64_t song_fingerprint();
// Every writer of the grid calls this after its writes (the editor's
// commands around each one, the mouse's and the key entry's cells with each
// cell), so that the next fingerprint looks at the grid again.
void grid_may_change();
// The song as it stands now is kept on disk (after a save or a load).
void remember_kept_song();
// True when the song differs from what was last kept on disk (or, before
// anything was, from the song the editor began with): the one test of a
// changed song, for the header's * and the rescue alike.
bool song_changed();
// A changed song with notes in it: what the rescue keeps (an emptied grid
// holds nothing to keep).
bool song_unsaved();
// What was last kept on disk, as song_fingerprint gave it; undoing a load
// puts back what was kept before it.
uint64_t kept_song();
void set_kept_song(uint64_t fingerprint);

// Writes an unsaved song to the first free RESCUEn.ZMB in the current
// folder. Touches neither the screen nor the song's name; stops the player.
void rescue_song();
// What rescue_song did, for the user once the terminal is back: the name it
// wrote, or why it could not; empty when there was nothing to keep.
const char *rescue_message();

// rescue_song for a crash-signal handler: async-signal-safe calls only, on
// memory that is never freed (the grid, the stream buffer, static text).
// The message, as rescue_message() would give it, or nullptr when there
// was nothing to keep. Does not wait for the player.
const char *rescue_song_at_crash();

void reset_rescue_state();

} // namespace files
