#include "shell/facade.hpp"

#include "editor/command_loop.hpp"
#include "editor/key_entry.hpp"
#include "editor/playhead.hpp"
#include "exchange/midi_import.hpp"
#include "files/rescue.hpp"
#include "files/song_file.hpp"
#include "files/write.hpp"
#include "intro/opener.hpp"
#include "playback/compiler.hpp"
#include "playback/note_stream.hpp"
#include "playback/player.hpp"

namespace shell::facade {

void set_presentation(bool shown) {
    intro::presentation = shown;
}

bool waiting_for_command() {
    return editor::waiting_for_command();
}

bool piano_keys() {
    return editor::key_entry::active();
}

void load_song(const char *name) {
    editor::load_named(name);
}

std::vector<uint8_t> song_file() {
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

void set_wav_renderer(WavRenderer render) {
    files::render_wav = render;
}

bool song_unsaved() {
    return files::song_unsaved();
}

std::vector<uint8_t> unsaved_song() {
    if (!files::song_unsaved()) return {};
    return song_file();
}

int32_t playhead_column() {
    return editor::playhead_column();
}

} // namespace shell::facade
