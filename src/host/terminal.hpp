// The program in a real terminal: the video page shown through ncursesw,
// keys and mouse reports read from the terminal and decoded by us, the
// terminal restored on every way out.
#pragma once

namespace host {
// Runs the program in the terminal on standard input and output; returns
// its exit status.
int terminal_main(int argc, char **argv);
} // namespace host
