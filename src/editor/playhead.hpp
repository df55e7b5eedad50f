// Playback the user can see and steer: the playhead over the grid window
// while a song plays, the view following it page by page, playing from the
// column under the pointer, and a marked stretch played over and over.
// The playhead is only ever shown: it is drawn over the page as the display
// composes it, never into video memory or the grid.
#pragma once

#include <cstdint>

namespace editor {

// The playhead's looks: its column's note cells and empty cells, and the
// sign in the marker row above the column.
constexpr uint8_t playhead_note_attr = 0x2F;  // bright white on green
constexpr uint8_t playhead_empty_attr = 0x3F; // bright white on cyan
constexpr uint8_t playhead_sign = 0x19;       // a down arrow
constexpr uint8_t playhead_sign_attr = 0x1E;  // yellow on blue

// Starts the stream the compiler has just written, with the playhead over
// it; `loop` plays it over and over.
void start_with_playhead(bool loop);

// For as long as it lives the page on screen is not the editor's (the
// help, under which a song plays on): no playhead is shown over it. At any
// other time every frame a display composes shows the playhead while a
// song plays, whether the command loop pauses, samples the mouse or looks
// for a key.
struct PlayheadHidden {
    PlayheadHidden();
    ~PlayheadHidden();
    PlayheadHidden(const PlayheadHidden &) = delete;
    PlayheadHidden &operator=(const PlayheadHidden &) = delete;
};

// The command loop's pause of `ms` milliseconds, ended early by input as
// before; while a song plays the playhead moves on screen meanwhile and,
// with follow on, the view turns its page the moment the playhead leaves it.
void playhead_pause(unsigned ms);

// F: follow on or off, said on the message line.
void toggle_follow();
bool following();

// Space: play from the column under the pointer (or from the view's left
// column when the pointer is off the grid); while the song plays, stop it.
void play_from_here_or_stop();

// F7: mark a stretch with two clicks and play it over and over.
void loop_stretch();

// The grid column the playhead shows, or -1 when no song plays.
int32_t playhead_column();

// Power-on: follow off, no playhead.
void reset_playhead();

} // namespace editor
