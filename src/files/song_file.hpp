// The song file: a 39-character signature, the five settings that give the
// grid its shape and timing, the 32-bit field song_bytes, the compiled note
// stream without its end pair, and four end pairs. Little-endian throughout;
// 69 + 4P bytes for P pairs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace files {

constexpr char signature[] = "Ortolan Toneworks Consortium Sound File";
constexpr int signature_bytes = 39;
constexpr int header_bytes = 53; // signature, five settings, song_bytes
constexpr int end_pairs = 4;
constexpr int32_t song_bytes_value = 55;
// The longest name a song file may have: 8 characters, a dot and 3.
constexpr size_t name_chars = 12;

enum class WriteStatus {
    ok,
    cannot_create, // no temporary file beside it, or the name may not be written
    header,        // the signature did not go out whole
    settings,      // not all five settings went out
    stream,        // song_bytes, the pairs, the end pairs, the flush or the close failed
    taken,         // the name exists and must not be replaced
    cannot_replace // the finished file could not take the name
};
struct WriteResult {
    WriteStatus status;
    int settings_written; // how many of the five settings went out
};

// Writes the settings and the note stream in file_mem as the song file
// `name` (a DOS name, possibly with a folder). The file is written whole,
// without a name, in the folder of the file it replaces (a symlink is
// followed) and only then takes the name (see pc::dos::create_replacement),
// so a failure at any point leaves an old file of that name as it was and
// nothing behind; the old file's mode, owner and hard links are kept. With
// `may_replace` false an existing file of that name is never replaced.
WriteResult write_song_file(const char *name, bool may_replace);

// The same file, written to `fd` with write(2) alone and from memory that
// is never freed: for a crash-signal handler. True when all of it went out.
bool write_song_fd(int fd);

// True when a file or folder of that name exists (case-insensitively).
bool name_taken(const char *name);

} // namespace files
