// Song files named on the command line, taken as the editor takes the song
// it starts with.
#pragma once

#include <string>

namespace shell {

// The file a song argument names: a name without a dot is NAME.ZMB, and a
// name that does not exist as typed is looked for without regard to case.
std::string song_path(const char *argument);

} // namespace shell
