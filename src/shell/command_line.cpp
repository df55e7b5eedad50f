/*
 * Completes a song argument, so TUNE becomes TUNE.ZMB, before host_path looks for the file.
 */
#include "shell/command_line.hpp"

#include "pc/dos.hpp"

#include <cstring>

namespace shell {

std::string song_path(const char *argument) {
    std::string name = argument;
    if (std::strchr(argument, '.') == nullptr) name += ".ZMB";
    return pc::dos::host_path(name.c_str());
}

} // namespace shell
