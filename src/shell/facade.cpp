#include "shell/facade.hpp"

#include "editor/command_loop.hpp"
#include "files/rescue.hpp"
#include "files/song_file.hpp"
#include "intro/opener.hpp"
#include "playback/clock.hpp"
#include "playback/note_stream.hpp"
#include "playback/player.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace shell {

void set_presentation(bool shown) {
    intro::presentation = shown;
}

bool waiting_for_command() {
    return editor::waiting_for_command();
}

bool ticks_unheard() {
    playback::clock_routine cb = playback::clock_callback.load(std::memory_order_relaxed);
    return (cb == nullptr || cb == &playback::play_song) && playback::play_state == playback::idle;
}

const char *keep_song_at_crash() {
    return files::rescue_song_at_crash();
}

namespace {
// The render's own note stream buffer, in place of the one start-up takes.
std::vector<uint8_t> stream_buffer;
} // namespace

size_t song_header_bytes() {
    return files::header_bytes;
}

bool song_file_signed(const uint8_t *bytes, size_t length) {
    return length >= static_cast<size_t>(files::signature_bytes) &&
           std::memcmp(bytes, files::signature, files::signature_bytes) == 0;
}

size_t stream_room() {
    return playback::file_mem_bytes - 4;
}

void play_stream(const uint8_t *stream, size_t bytes) {
    stream_buffer.assign(playback::file_mem_bytes, 0);
    bytes = std::min(bytes, stream_room());
    std::memcpy(stream_buffer.data(), stream, bytes);
    int32_t end_pair = static_cast<int32_t>((bytes + 3) / 4 * 2);
    playback::set_stream_word(stream_buffer.data(), end_pair, playback::end_freq);
    playback::set_stream_word(stream_buffer.data(), end_pair + 1, 0);
    playback::file_mem = stream_buffer.data();
    playback::install_new_clock(playback::play_song);
    playback::play_state = playback::start_requested;
}

bool stream_ended() {
    return playback::play_state == playback::idle;
}

void end_stream() {
    playback::restore_clock();
    playback::file_mem = nullptr;
    stream_buffer = {};
}

} // namespace shell
