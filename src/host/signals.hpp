// Signals for the hosts that run as a process (the terminal, the window),
// installed by the host entry. The handlers only note the signal and write a
// byte to a self-pipe that the host's wait watches; the wait then acts on the
// program's thread (ends the program, suspends, redraws). Crash signals keep
// an unsaved song, give the terminal back with async-signal-safe writes and
// die as they would have.
#pragma once

#include <string>
#include <termios.h>

namespace host::signals {

struct Pending {
    bool quit = false;   // SIGTERM, SIGHUP, SIGINT
    int quit_signal = 0; // which of them (the first to come)
    bool stop = false;   // SIGTSTP
    bool resume = false; // SIGCONT
    bool resize = false; // SIGWINCH
    bool any() const { return quit || stop || resume || resize; }
};

// Installs the handlers (and remembers the ones they replace); uninstall()
// puts those back. Install before ncurses starts, so that it keeps its own
// handlers out of the way.
void install();
void uninstall();

// The self-pipe's read end, to poll for reading; -1 when not installed.
int wake_fd();
// The signals that came in since the last call; empties the pipe when
// there were any.
Pending take();
// Empties the pipe (the wait saw it readable).
void drain();

// What a crash signal writes to `fd` and the terminal modes it puts back
// before it dies. Armed while the terminal is ours.
void arm_crash_restore(int fd, const std::string &bytes, const struct termios &saved);
void disarm_crash_restore();

// What a crash signal runs first, before the terminal is given back (the
// song kept): async-signal-safe, on memory never freed. It returns a line
// for the user (written after the terminal is back), or nullptr.
using crash_keeper = const char *(*)();
void set_crash_keeper(crash_keeper keeper);

// Stops the process as Ctrl-Z would (the shell takes over); returns once it
// is continued. The terminal must already be given back.
void stop_self();

} // namespace host::signals
