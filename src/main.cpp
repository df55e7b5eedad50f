// zimbral: a song editor and player for the PC speaker.
#include "host/terminal.hpp"

int main(int argc, char **argv) { return host::terminal_main(argc, argv); }
