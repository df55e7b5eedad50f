// The file chooser: the song files of the current folder in a dialog box,
// 24 to a page, picked by number.
#pragma once

namespace files {

constexpr int max_listed = 100; // the first 100 the directory search gives

// The chosen name (valid until the next call), or null after Esc or when
// the folder holds no song file. The screen under the dialog is put back.
const char *get_file();

} // namespace files
