// zimbral: a song editor and player for the PC speaker.
#include "host/render.hpp"
#include "host/sound.hpp"
#include "host/terminal.hpp"
#include "host/window.hpp"
#include "intro/opener.hpp"
#include "pc/dos.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
void usage(std::FILE *out) {
    std::fprintf(out, "Usage: zimbral [--window] [--sound=auto|pcspkr|none] [SONG[.ZMB]]\n"
                      "       zimbral --render SONG.ZMB OUT.wav\n"
                      "       zimbral --help | --version\n"
                      "\n"
                      "A full-screen song editor and player for the PC speaker.\n"
                      "Paint notes with the left mouse button, erase with the right,\n"
                      "press P to play, X to leave. SONG is loaded at start;\n"
                      ".ZMB is added when the name has no dot.\n"
                      "\n"
                      "  --window        in a window of its own (on the Linux console:\n"
                      "                  SDL_VIDEODRIVER=kmsdrm zimbral --window)\n"
                      "  --sound=auto    the audio device (the default; silent without one)\n"
                      "  --sound=pcspkr  the Linux PC speaker device\n"
                      "  --sound=none    no sound\n"
                      "  --render        write the song's sound to a WAV file and exit\n");
}
} // namespace

int main(int argc, char **argv) {
    host::SoundMode mode = host::SoundMode::automatic;
    bool window = false;
    std::vector<char *> program_args{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            usage(stdout);
            return 0;
        }
        if (std::strcmp(a, "--version") == 0) {
            std::printf("zimbral %s\n", ZIMBRAL_VERSION);
            return 0;
        }
        if (std::strcmp(a, "--render") == 0) {
            if (i + 2 >= argc) {
                std::fprintf(stderr, "zimbral: --render needs a song file and a WAV file\n");
                return 1;
            }
            return host::render_main(argv[i + 1], argv[i + 2]);
        }
        if (std::strcmp(a, "--window") == 0) {
            window = true;
            continue;
        }
        if (std::strncmp(a, "--sound=", 8) == 0) {
            std::string m = a + 8;
            if (m == "auto")
                mode = host::SoundMode::automatic;
            else if (m == "pcspkr")
                mode = host::SoundMode::pcspkr;
            else if (m == "none")
                mode = host::SoundMode::none;
            else {
                std::fprintf(stderr, "zimbral: unknown sound output '%s' (auto, pcspkr or none)\n",
                             m.c_str());
                return 1;
            }
            continue;
        }
        if (a[0] == '-' && a[1] == '-') {
            std::fprintf(stderr, "zimbral: unknown option '%s' (try --help)\n", a);
            return 1;
        }
        program_args.push_back(argv[i]);
    }
    program_args.push_back(nullptr);
    // The program's own files lie beside it, or where an installation put
    // them: share/zimbral beside its bin folder, or the configured folder.
    std::vector<std::string> dirs = pc::dos::program_dirs();
    dirs.push_back(dirs.front() + "/../share/zimbral");
    dirs.push_back(ZIMBRAL_DATA_DIR);
    pc::dos::set_program_dirs(dirs);
    // For scripted runs: straight to the editor, without the demo songs and
    // the title screen.
    if (const char *e = std::getenv("ZIMBRAL_NO_INTRO"); e && *e && std::strcmp(e, "0") != 0)
        intro::presentation = false;
    int count = static_cast<int>(program_args.size()) - 1;
    if (host::window_chosen(window)) return host::window_main(count, program_args.data(), mode);
    return host::terminal_main(count, program_args.data(), mode);
}
