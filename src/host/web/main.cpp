// zimbral as a page: the program started by the page's script once the
// browser's song folder is read, and the calls the page makes into it.
#include "host/entry.hpp"
#include "host/sound/render.hpp"
#include "host/web/keys.hpp"
#include "host/web/page.hpp"
#include "pc/dos.hpp"
#include "shell/facade.hpp"

#include <cstdio>
#include <cstring>
#include <emscripten.h>
#include <string>
#include <vector>

extern "C" {
// The page's side (library.js).
void web_ended(int status, const char *message);
int web_render_wav(const uint8_t *song, int bytes, const char *wav_path);
}

namespace {
host::web::PageHost *page = nullptr;
// The song file of the last MIDI import, until the page takes it.
std::vector<uint8_t> imported;

// WRITE's WAV: rendered by a second instance of the program, as the
// terminal has a child process render it.
bool render_wav(const std::vector<uint8_t> &song, std::vector<uint8_t> &wav) {
    const char *path = "/tmp/zimbral-write.wav";
    if (!web_render_wav(song.data(), static_cast<int>(song.size()), path)) return false;
    std::FILE *f = std::fopen(path, "rb");
    if (!f) return false;
    uint8_t piece[65536];
    for (size_t n; (n = std::fread(piece, 1, sizeof piece, f)) > 0;)
        wav.insert(wav.end(), piece, piece + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    std::remove(path);
    return ok;
}
} // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void web_key(const char *code, const char *key, unsigned modifiers) {
    if (!page) return;
    if (auto k = host::web::keystroke_for(code, key, modifiers, shell::piano_keys())) page->key(*k);
}

EMSCRIPTEN_KEEPALIVE void web_pointer(int x, int y, unsigned buttons) {
    if (page) page->pointer(x, y, buttons);
}

EMSCRIPTEN_KEEPALIVE void web_audio_started(int rate) {
    if (page && rate > 0) page->audio_started(static_cast<uint32_t>(rate));
}

EMSCRIPTEN_KEEPALIVE void web_open(const char *path) {
    if (page) page->open_when_idle(path);
}

EMSCRIPTEN_KEEPALIVE void web_share_song() {
    if (page) page->share_when_idle();
}

EMSCRIPTEN_KEEPALIVE const char *web_screen_text() {
    static std::string text;
    text = page ? page->screen_text() : std::string();
    return text.c_str();
}

EMSCRIPTEN_KEEPALIVE int web_song_unsaved() {
    return page && shell::song_unsaved();
}

// The page is closing: the song file of an unsaved song, for the page to
// keep (its length in `bytes`, 0 when there is nothing to keep).
EMSCRIPTEN_KEEPALIVE const uint8_t *web_unsaved_song(int *bytes) {
    static std::vector<uint8_t> song;
    song = page ? shell::unsaved_song() : std::vector<uint8_t>();
    *bytes = static_cast<int>(song.size());
    return song.data();
}

EMSCRIPTEN_KEEPALIVE int web_playhead_column() {
    return page ? shell::playhead_column() : -1;
}

// For an instance that only renders (no program runs in it): the song file
// `song_path` to the WAV file `wav_path`, as --render does; the exit status.
EMSCRIPTEN_KEEPALIVE int web_render_file(const char *song_path, const char *wav_path) {
    return host::render_main(song_path, wav_path);
}

EMSCRIPTEN_KEEPALIVE int web_is_song_file(const uint8_t *bytes, int count) {
    return shell::is_song_file(std::vector<uint8_t>(bytes, bytes + count));
}

// A song made of a MIDI file, held for web_imported_song: null when it was
// made, otherwise why not. The page keeps it in its song folder as it keeps
// a dropped song file; nothing is written here.
EMSCRIPTEN_KEEPALIVE const char *web_import_midi(const uint8_t *midi, int bytes) {
    static std::string error;
    error.clear();
    imported.clear();
    if (!shell::import_midi(std::vector<uint8_t>(midi, midi + bytes), imported, error))
        return error.c_str();
    return nullptr;
}

// The song file the last web_import_midi made (its length in `bytes`).
EMSCRIPTEN_KEEPALIVE const uint8_t *web_imported_song(int *bytes) {
    *bytes = static_cast<int>(imported.size());
    return imported.data();
}

} // extern "C"

// The page's script calls this with the song folder ready and the current
// folder in it: "zimbral [--no-intro] [SONG]".
int main(int argc, char **argv) {
    std::vector<char *> args{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-intro") == 0)
            shell::set_presentation(false);
        else
            args.push_back(argv[i]);
    }
    args.push_back(nullptr);
    pc::dos::set_program_dirs({ZIMBRAL_DATA_DIR});
    shell::set_wav_renderer(render_wav);

    // The page has no signals to catch and no process to die: an unsaved
    // song is kept by the page's script when the page closes.
    host::web::PageHost host;
    std::string message;
    host::HostHooks hooks;
    hooks.signals = false;
    hooks.now_ns = [&] { return host.now_ns(); };
    hooks.sound = [&](std::string &) { return host.hear_speaker(); };
    hooks.open = [&](host::SoundOutput &) {
        page = &host;
        host::Opened opened;
        opened.host = &host;
        opened.signals = false;
        return opened;
    };
    hooks.close = [] { page = nullptr; };
    hooks.tell = [&](const std::string &line) { message += (message.empty() ? "" : "; ") + line; };
    int status = host::run_program(static_cast<int>(args.size()) - 1, args.data(),
                                   host::SoundMode::none, hooks);
    web_ended(status, message.c_str());
    return status;
}
