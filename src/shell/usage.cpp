/*
 * Prints the help text to the given stream in three parts: the hand-written options, the keys that
 * the editor lists itself, and a closing note on terminals. The parts must stay in this order,
 * since the first ends by introducing the key list.
 */
#include "shell/usage.hpp"

#include "editor/commands.hpp"

namespace shell {

void usage(std::FILE *out) {
    // The text is itself the format string, so a literal percent sign added here must be doubled.
    // Some facts are copied by hand from the code and need changing along with it: the 1 to 250
    // range of --speed matches min_speed and max_speed in song/grid.hpp, and the .ZMB rule matches
    // song_path.
    std::fprintf(out,
                 "Usage: zimbral [--window] [--look=square|vga] [--sound=auto|pcspkr|none]\n"
                 "               [--no-intro] [SONG[.ZMB]]\n"
                 "       zimbral --render SONG[.ZMB] OUT.wav\n"
                 "       zimbral --export grub|beep|midi|wav SONG[.ZMB] OUT\n"
                 "       zimbral --import IN.mid|TUNE OUT[.ZMB] [--speed N]\n"
                 "       zimbral --help | --version\n"
                 "\n"
                 "A full-screen song editor and player for the PC speaker.\n"
                 "Paint notes with the left mouse button, erase with the right,\n"
                 "press P to play, X to leave. SONG is loaded at start;\n"
                 ".ZMB is added when the name has no dot.\n"
                 "\n"
                 "  --window        in a window of its own (on the Linux console:\n"
                 "                  SDL_VIDEODRIVER=kmsdrm zimbral --window)\n"
                 "  --look=square   the window's page in square pixels (the default)\n"
                 "  --look=vga      the window's page as a VGA showed it: 9-dot cells\n"
                 "                  on a 4:3 screen\n"
                 "  --sound=auto    the audio device (the default; silent without one)\n"
                 "  --sound=pcspkr  the Linux PC speaker device\n"
                 "  --sound=none    no sound\n"
                 "  --no-intro      straight to the editor, without the demo and the title\n"
                 "  --render        write the song's sound to a WAV file and exit\n"
                 "  --export        write the song as a GRUB_INIT_TUNE line, a beep\n"
                 "                  command, a MIDI file or a WAV file, and exit\n"
                 "  --import        make a song file of a MIDI file's melody, a GRUB_INIT_TUNE\n"
                 "                  line or a beep command, and exit\n"
                 "  --speed N       the imported song's cells a second (1 to 250);\n"
                 "                  without it the one that keeps the most of the melody\n"
                 "  --help          this text, and exit\n"
                 "  --version       the version, and exit\n"
                 "\n"
                 "The menu bar at the foot of the editor names its keys; beyond it\n"
                 "(? in the editor shows them all):\n");
    // Takes the same stream, so the keys land between the two texts wherever the caller sends the
    // help. Keys are therefore changed in the editor, not here.
    editor::print_other_keys(out);
    // The leading newline sets the closing note apart from the key list.
    std::fprintf(out, "\n"
                      "It needs a terminal that reports the mouse, the Linux console with gpm,\n"
                      "or a window of its own (--window).\n"
                      "See zimbral(1) for the keys and for setting up the PC speaker.\n");
}

} // namespace shell
