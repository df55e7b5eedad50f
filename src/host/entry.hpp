// The one way every host starts and ends the program: the PC powered on,
// the sound and its tick source started, the signals and the crash keeper
// installed, the host's display and input taken, the program run, and then
// everything given back in the reverse order, the user told what they must
// know, and the exit status returned. A host brings only what is its own:
// its display and input, and how to give them back.
#pragma once

#include "host/sound/sound.hpp"
#include "pc/host.hpp"

#include <cstdint>
#include <functional>
#include <memory>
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
    // process has them; a web page does not (it keeps an unsaved song
    // itself when it is closed).
    bool signals = true;
    // The host's wall clock, the one its pc::Host::now_ns gives, which the
    // PC is powered on by; the steady clock when empty.
    std::function<uint64_t()> now_ns;
    // The host's own sound and tick source, for a host whose waits run the
    // ticks and that hears the speaker itself (a web page); started once the
    // PC is on, instead of the sound `mode` says. Null, with `error` said to
    // the user (status 1), when there is none.
    std::function<std::unique_ptr<SoundOutput>(std::string &error)> sound;
    // Takes the display and the input, once the PC is on, the sound runs
    // (the host silences it across a suspend) and the signals are caught.
    std::function<Opened(SoundOutput &sound)> open;
    // Gives the display and the input back once the program has ended and
    // the sound is off; called only after an open that gave a host.
    std::function<void()> close;
    // What the user reads once the display is theirs again, before the
    // program's own last words (the text the terminal leaves); may be empty.
    std::function<void()> say;
    // Where the program's last words go, a line at a time (why it could not
    // run, what went wrong, the rescue file's name); standard error, after
    // "zimbral: ", when empty.
    std::function<void(const std::string &line)> tell;
};

// Runs the program in the host `hooks` open, as `zimbral` with these
// arguments, the sound going where `mode` says (unless the host brings its
// own); returns its exit status.
int run_program(int argc, char **argv, SoundMode mode, const HostHooks &hooks);

} // namespace host
