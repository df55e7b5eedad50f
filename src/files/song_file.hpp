// The song file: a 39-character signature, the five settings that give the
// grid its shape and timing, the 32-bit field song_bytes, the compiled note
// stream without its end pair, and four end pairs. Little-endian throughout;
// 69 + 4P bytes for P pairs.
#pragma once

#include "playback/note_stream.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/safe_write.hpp"

namespace pc::dos {
struct File;
}

namespace files {

using pc_file = pc::dos::File;

constexpr char signature[] = "Ortolan Toneworks Consortium Sound File";
constexpr int signature_bytes = 39;
constexpr int header_bytes = 53; // signature, five settings, song_bytes
constexpr int end_pairs = 4;
constexpr int32_t song_bytes_value = 55;
// The longest name a song file may have: 8 characters, a dot and 3.
constexpr size_t name_chars = 12;

// The five settings a song file carries, in the order it carries them.
struct Settings {
    int16_t scale_mode, scale_low, scale_high, scale_step, speed;
};
// The song the program starts with: octaves 3 to 5 at 32 cells a second.
constexpr Settings default_settings{0, 3, 5, 0, 32};

// The stream's pairs as a song file carries them.
using playback::Pair;

// The grid's shape follows from the settings: 12 pitch rows an octave of a
// note scale, one a step of a user scale, and the two marker rows.
int16_t rows_for(const Settings &s);
// A user scale's pitches as the SCALE dialog takes them: the lowest 7 to
// 24,000 Hz, the highest at most 25,000 Hz.
constexpr int16_t lowest_user_pitch = 7, highest_user_low = 24000, highest_user_pitch = 25000;
// Whether a grid can be built from these settings: 17 to 98 rows, speed 1
// to 250, a user scale stepping upward within the dialog's pitches, a note
// scale within octaves 1 to 8.
bool settings_fit(const Settings &s);
using playback::cell_ticks;

// The settings as the shared variables hold them.
Settings current_settings();
// Takes over the settings and gives the grid their shape: grid_rows,
// row_bytes, octave_count, top_row, max_seconds and the pitch table. The
// grid's cells, the view's column and view_octave are the caller's.
void set_shape(const Settings &s);

// A song file's bytes: the header with these settings, the pairs, the end
// pairs.
std::vector<uint8_t> song_file_bytes(const Settings &s, const std::vector<Pair> &pairs);
using playback::stream_pairs;
// The five settings behind the signature of a header of header_bytes.
Settings header_settings(const uint8_t *header);
// The settings and pairs of a song file's bytes; false when they do not
// begin with the signature and settings a grid can be built from.
bool read_song_bytes(const std::vector<uint8_t> &bytes, Settings &s, std::vector<Pair> &pairs);

enum class WriteStatus {
    ok,
    cannot_create, // the folder takes no new file, or the name may not be written
    not_regular,   // a folder, FIFO or device has the name
    no_space,      // the disk is full: nothing changed
    header,        // the signature did not go out whole
    settings,      // not all five settings went out
    stream,        // song_bytes, the pairs, the end pairs or the flush failed
    taken,         // the name exists and must not be replaced
    cut_off        // the old file was cut off and is kept beside it (see disk.kept)
};
struct WriteResult {
    WriteStatus status;
    int settings_written; // how many of the five settings went out
    pc::safe::Result disk;
};
// The status a failed write of the disk's says.
WriteStatus write_status(const pc::safe::Result &r);

// Writes the settings and the note stream in file_mem as the song file
// `name` (a DOS name, possibly with a folder), the one safe way every file
// is written (pc/safe_write.hpp): a failure at any point leaves an old file
// of that name whole. With `may_replace` false an existing file of that
// name is never replaced.
WriteResult write_song_file(const char *name, bool may_replace);

// The same file, written to `fd` with write(2) alone and from memory that
// is never freed: for a crash-signal handler. True when all of it went out.
bool write_song_fd(int fd);

// True when a file or folder of that name exists (case-insensitively).
bool name_taken(const char *name);

} // namespace files
