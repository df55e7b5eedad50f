#include "shell/facade.hpp"

#include "editor/screen.hpp"
#include "song/grid.hpp"

#include <cstring>

namespace shell {

std::string song_name() {
    return std::string(song::file_name, strnlen(song::file_name, sizeof song::file_name));
}

bool song_unsaved() {
    // What the header shows, not a fresh look at the grid's 300,000 bytes.
    return editor::file_name_starred();
}

} // namespace shell
