// zimbral --help: the command line's options and the editor's keys beyond
// its menu bar, from the command table.
#pragma once

#include <cstdio>

namespace shell {

void usage(std::FILE *out);

} // namespace shell
