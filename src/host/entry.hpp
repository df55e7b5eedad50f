// The one way every host starts and ends the program: the PC powered on,
// the sound and its tick source started, the signals and the crash keeper
// installed, the host's display and input taken, the program run, and then
// everything given back in the reverse order, the user told what they must
// know, and the exit status returned. A host brings only what is its own:
// its display and input, and how to give them back.
#pragma once

#include "host/sound/sound.hpp"
#include "pc/host.hpp"

#include <functional>
#include <string>

namespace host {

// What a host's open gave.
struct Opened {
    // The PC's host while the program runs; null when the program cannot
    // run, with `error` said to the user (status 1).
    pc::Host *host = nullptr;
    std::string error;
    // The host feeds the mouse driver (without one the program says so and
    // ends).
    bool mouse = true;
    // The host acts on the signals it was given (see HostHooks::signals);
    // when false they are put back before the program runs.
    bool signals = true;
};

struct HostHooks {
    // Catch the signals while the program runs: the ones that end it (an
    // unsaved song is kept first), Ctrl-Z, and the crash signals, whose
    // handler keeps an unsaved song in a rescue file before it dies. A
    // process has them; a web page does not.
    bool signals = true;
    // Takes the display and the input, once the PC is on, the sound runs
    // (the host silences it across a suspend) and the signals are caught.
    std::function<Opened(SoundOutput &sound)> open;
    // Gives the display and the input back once the program has ended and
    // the sound is off; called only after an open that gave a host.
    std::function<void()> close;
    // What the user reads once the display is theirs again, before the
    // program's own last words (the text the terminal leaves); may be empty.
    std::function<void()> say;
};

// Runs the program in the host `hooks` open, as `zimbral` with these
// arguments, the sound going where `mode` says; returns its exit status.
int run_program(int argc, char **argv, SoundMode mode, const HostHooks &hooks);

} // namespace host
