#include "playback/compiler.hpp"

#include "playback/note_stream.hpp"

namespace playback {
// Placeholder until the compiler lands: an empty song.
void format_song() {
    set_stream_word(file_mem, 0, end_freq);
    set_stream_word(file_mem, 1, 0);
}
} // namespace playback
