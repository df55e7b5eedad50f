// zimbral: a song editor and player for the PC speaker.
#include "exchange/command_line.hpp"
#include "files/write.hpp"
#include "host/sound/render.hpp"
#include "host/sound/sound.hpp"
#include "host/terminal/terminal.hpp"
#include "host/window/window.hpp"
#include "pc/dos.hpp"
#include "shell/facade.hpp"
#include "shell/usage.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {
// A song named on the command line: NAME.ZMB for a name without a dot, as
// everywhere; a pipe or a device named by its path (/dev/stdin) is read as
// it is.
std::string song_argument(const char *name) {
    struct stat st;
    if (stat(name, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return name;
    return exchange::song_path(name);
}

} // namespace

int main(int argc, char **argv) {
    // WRITE's WAV: this program's own render, run beside the editor.
    files::render_wav = [](const std::vector<uint8_t> &song, pc::safe::Output &out,
                           const files::WavProgress &progress) {
        host::ChildRender r = host::render_in_child("/proc/self/exe", song, out, progress);
        files::WavRender::Outcome o = r.outcome == host::ChildRender::done ? files::WavRender::done
                                      : r.outcome == host::ChildRender::cancelled
                                          ? files::WavRender::cancelled
                                          : files::WavRender::failed;
        return files::WavRender{o, r.why};
    };
    host::SoundMode mode = host::SoundMode::automatic;
    bool window = false;
    std::vector<char *> program_args{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            shell::usage(stdout);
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
            return host::render_main(song_argument(argv[i + 1]).c_str(), argv[i + 2]);
        }
        if (std::strcmp(a, "--window") == 0) {
            window = true;
            continue;
        }
        if (std::strcmp(a, "--export") == 0) {
            if (i + 3 >= argc) {
                std::fprintf(stderr, "zimbral: --export needs a format (grub, beep, midi or "
                                     "wav), a song file and an output file\n");
                return 1;
            }
            std::string format = argv[i + 1];
            if (format == "wav")
                return host::render_main(song_argument(argv[i + 2]).c_str(), argv[i + 3]);
            if (!exchange::is_export_format(format)) {
                std::fprintf(stderr,
                             "zimbral: unknown export format '%s' (grub, beep, midi or wav)\n",
                             format.c_str());
                return 1;
            }
            return exchange::export_main(format, argv[i + 2], argv[i + 3]);
        }
        if (std::strcmp(a, "--import") == 0)
            return exchange::import_main(std::vector<std::string>(argv + i + 1, argv + argc));
        if (std::strncmp(a, "--look=", 7) == 0) {
            std::string look = a + 7;
            if (look == "square")
                host::window_look = host::Look::square;
            else if (look == "vga")
                host::window_look = host::Look::vga;
            else {
                std::fprintf(stderr, "zimbral: unknown look '%s' (square or vga)\n", look.c_str());
                return 1;
            }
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
        if (std::strcmp(a, "--no-intro") == 0) {
            shell::set_presentation(false);
            continue;
        }
        // A lone "-" could be a name; anything else with a dash is an option.
        if (a[0] == '-' && a[1] != 0) {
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
        shell::set_presentation(false);
    int count = static_cast<int>(program_args.size()) - 1;
    if (host::window_chosen(window)) return host::window_main(count, program_args.data(), mode);
    return host::terminal_main(count, program_args.data(), mode);
}
