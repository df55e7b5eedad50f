/*
 * Forwards a host's requests to the editor, files, exchange and playback modules, exchanging plain
 * bytes, strings and flags with the host. Offline sound has a fixed order: play_stream fills
 * stream_buffer, points file_mem at it and requests the start, the host raises ticks until
 * stream_ended, then end_stream lets go. song_file and import_midi work through the shared note
 * stream, so both request a stop first. Besides that buffer, the only state held here is the
 * host's WAV renderer.
 */
#include "shell/facade.hpp"

#include "editor/command_loop.hpp"
#include "editor/key_entry.hpp"
#include "editor/playhead.hpp"
#include "editor/screen.hpp"
#include "exchange/cut.hpp"
#include "exchange/midi_import.hpp"
#include "files/rescue.hpp"
#include "files/song_file.hpp"
#include "files/write.hpp"
#include "intro/opener.hpp"
#include "playback/clock.hpp"
#include "playback/compiler.hpp"
#include "playback/note_stream.hpp"
#include "playback/player.hpp"
#include "song/grid.hpp"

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
    // A callback other than play_song counts as hearing the ticks, whatever play_state holds.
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
    // The length is tested first, so memcmp never reads past a short buffer.
    return length >= static_cast<size_t>(files::signature_bytes) &&
           std::memcmp(bytes, files::signature, files::signature_bytes) == 0;
}

bool song_settings_fit(const uint8_t *bytes, size_t length) {
    if (length < files::header_bytes) return false;
    return files::settings_fit(files::header_settings(bytes));
}

// Adds up the durations and converts once at the end: durations 10 and 5 before the end pair give
// 15 * fast_divisor. A tail shorter than one 4-byte pair is ignored.
uint64_t stream_pit_clocks(const uint8_t *stream, size_t bytes) {
    uint64_t ticks = 0;
    for (size_t at = 0; at + 4 <= bytes; at += 4) {
        int16_t freq = static_cast<int16_t>(stream[at] | stream[at + 1] << 8);
        int16_t duration = static_cast<int16_t>(stream[at + 2] | stream[at + 3] << 8);
        if (freq == playback::end_freq) break;
        // Durations are signed, so bytes FF FF read as -1 and, like zero, add nothing.
        if (duration > 0) ticks += static_cast<uint64_t>(duration);
    }
    return ticks * playback::fast_divisor;
}

size_t stream_room() {
    return playback::file_mem_bytes - 4;
}

void play_stream(const uint8_t *stream, size_t bytes) {
    // The zero fill also completes a last pair that the stream leaves partly filled.
    stream_buffer.assign(playback::file_mem_bytes, 0);
    bytes = std::min(bytes, stream_room());
    std::memcpy(stream_buffer.data(), stream, bytes);
    // Rounds up to a whole pair, then counts in 16-bit words: 10 bytes take 3 pairs, so the end
    // pair starts at word 6, byte 12.
    int32_t end_pair = static_cast<int32_t>((bytes + 3) / 4 * 2);
    playback::set_stream_word(stream_buffer.data(), end_pair, playback::end_freq);
    playback::set_stream_word(stream_buffer.data(), end_pair + 1, 0);
    playback::file_mem = stream_buffer.data();
    playback::install_new_clock(playback::play_song);
    // Requested last, because a tick may read file_mem as soon as this is stored.
    playback::play_state = playback::start_requested;
}

bool stream_ended() {
    return playback::play_state == playback::idle;
}

void end_stream() {
    // The clock goes back before the buffer is released, so no tick plays from freed memory.
    playback::restore_clock();
    playback::file_mem = nullptr;
    stream_buffer = {};
}

std::string stream_kept_text(const uint8_t *stream, size_t bytes, size_t kept) {
    return exchange::kept_text(stream, bytes, kept);
}

bool piano_keys() {
    return editor::key_entry::active();
}

void load_song(const char *name) {
    editor::load(name); // as LOAD does it with a picked name
}

std::vector<uint8_t> song_file() {
    // Must precede format_song: the store returns once no tick is reading file_mem, which is then
    // rewritten.
    playback::play_state = playback::stop_requested;
    playback::format_song();
    auto pairs = files::stream_pairs(playback::file_mem, playback::file_mem_bytes);
    return files::song_file_bytes(files::current_settings(), pairs);
}

bool is_song_file(const std::vector<uint8_t> &bytes) {
    files::Settings settings{};
    std::vector<files::Pair> pairs;
    return files::read_song_bytes(bytes, settings, pairs) && files::settings_fit(settings);
}

bool import_midi(const std::vector<uint8_t> &midi, std::vector<uint8_t> &song, std::string &error) {
    // The import compiles through the note stream's pointer: nothing may play.
    playback::play_state = playback::stop_requested;
    files::Settings before = files::current_settings();
    exchange::Imported imported = exchange::import_midi(midi, 0);
    // On failure only `error` is written; `song` keeps what the caller had in it.
    if (!imported.ok) {
        error = imported.error;
        return false;
    }
    // The song is the loader's to set up; until then the settings are the
    // editor's own.
    files::set_shape(before);
    song = std::move(imported.song);
    return true;
}

namespace {
WavRenderer host_wav_renderer = nullptr;
} // namespace

void set_wav_renderer(WavRenderer render) {
    host_wav_renderer = render;
    // The lambda captures nothing and reads host_wav_renderer at each call, so a later null makes
    // renders fail with a message.
    files::render_wav = [](const std::vector<uint8_t> &song, pc::safe::Output &out,
                           const files::WavProgress &) {
        std::vector<uint8_t> wav;
        if (!host_wav_renderer || !host_wav_renderer(song, wav))
            return files::WavRender{files::WavRender::failed, "the render failed"};
        // A failed write returns an empty text, unlike a failed render.
        if (!out.write(wav.data(), wav.size()))
            return files::WavRender{files::WavRender::failed, ""};
        return files::WavRender{files::WavRender::done, ""};
    };
}

std::string song_name() {
    // The length is bounded by the array, so a name filling all 13 bytes needs no terminator.
    return std::string(song::file_name, strnlen(song::file_name, sizeof song::file_name));
}

bool song_unsaved() {
    // What the header shows, not a fresh look at the grid's 300,000 bytes.
    return editor::file_name_starred();
}

std::vector<uint8_t> unsaved_song() {
    // Tested first, so an unchanged song returns empty without song_file stopping playback.
    if (!files::song_unsaved()) return {};
    return song_file();
}

int32_t playhead_column() {
    return editor::playhead_column();
}

} // namespace shell
