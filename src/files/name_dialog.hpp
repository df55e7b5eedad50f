// The name half of the SAVE and WRITE dialogs: a typed name checked as a
// DOS name and, for a file that exists, the overwrite question, each
// failure said on the message line for a moment.
#pragma once

#include "files/song_file.hpp"

#include <cstddef>

namespace files {

struct TypedName {
    bool ok = false;
    char name[20] = {};   // with its extension; capitals in its last part
    char unable[64] = {}; // "Unable to open file NAME returning"
};

// Takes `typed` as the name of a file that gets `extension` when it has no
// dot and whose typed part holds at most `longest_without_dot` characters
// then (12 with a dot). On a refusal or a "no" it calls `leave` with the
// blanks that clear what it printed, and gives ok false.
TypedName take_file_name(const char *typed, const char *extension, size_t longest_without_dot,
                         void (*leave)(int blank_count));

// What the message line says of a write the disk stopped (a full disk, or
// a file cut off whose old contents are kept beside it).
const char *disk_failure(const char *name, WriteStatus status);

// The columns a typed name has from the cursor to the message line's end
// (column 78; the frame stands at 80): a longer name is cut there.
int name_field_width();

// A message on the message line, the attention sound before it, for the
// time an error stays; then `leave`.
void say_failure(const char *message, int blank_count, void (*leave)(int blank_count));

} // namespace files
