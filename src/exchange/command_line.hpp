// zimbral --export FORMAT SONG[.ZMB] OUT and zimbral --import IN
// OUT[.ZMB] [--speed N]: songs to and from other programs' formats, with no
// editor on the screen.
#pragma once

#include <string>
#include <vector>

namespace exchange {

// The export formats written here (wav is the render's).
bool is_export_format(const std::string &format);

// The exit status: 0, or 1 with a message on standard error and nothing
// written.
int export_main(const std::string &format, const char *song_path, const char *out_path);
int import_main(const std::vector<std::string> &args);

// A song file's path as given, with .ZMB when its last part has no dot.
std::string song_path(const std::string &name);
// `bytes` as the file `path`, through the safe write (pc/safe_write.hpp):
// a failure leaves what was there. False with what failed in `error`.
bool write_replacing(const std::string &path, const std::string &bytes, std::string &error);

} // namespace exchange
