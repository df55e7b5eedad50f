// The program in a real terminal: the video page shown through ncursesw,
// keys and mouse reports read from the terminal and decoded by us, the
// terminal restored on every way out.
#pragma once

#include "host/sound.hpp"

namespace host {
// Runs the program in the terminal on standard input and output, with the
// sound going where `mode` says; returns its exit status.
int terminal_main(int argc, char **argv, SoundMode mode);
} // namespace host
