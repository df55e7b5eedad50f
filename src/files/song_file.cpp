/*
 * Turns the settings and the compiled pairs into the bytes of a song file and back, and writes
 * them. One layout has two writers: write_song_file builds the whole file in a vector and sends it
 * through pc::safe::write_file, while write_song_fd builds the header on the stack and sends the
 * stream straight from file_mem. A change of layout must therefore be made in both. On the way in,
 * read_song_bytes checks the signature and settings_fit before it gives out pairs; set_shape makes
 * no such check and divides by the settings, so its caller must pass ones that fit.
 */
#include "files/song_file.hpp"

#include "editor/screen.hpp"
#include "pc/dos.hpp"
#include "playback/note_stream.hpp"
#include "song/grid.hpp"
#include "song/pitch.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace files {

namespace {

// Low byte first, whatever the machine's own order: 55 in four bytes goes out as 55, 0, 0, 0.
void put_le(std::vector<uint8_t> &out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The cast brings the sign back: the bytes FF FF give -1.
int16_t word_at(const uint8_t *b, size_t at) {
    return static_cast<int16_t>(b[at] | b[at + 1] << 8);
}

// write may take only part of what it is given, so the loop goes on from the first byte not yet
// taken. An interrupted call is tried again; a result of 0 counts as a failure, or the loop might
// never end.
bool write_all(int fd, const void *bytes, size_t n) {
    const auto *p = static_cast<const uint8_t *>(bytes);
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

} // namespace

bool write_song_fd(int fd) {
    // The layout of song_file_bytes, built without allocating.
    uint8_t head[header_bytes];
    std::memcpy(head, signature, signature_bytes);
    int at = signature_bytes;
    for (int16_t v :
         {song::scale_mode, song::scale_low, song::scale_high, song::scale_step, song::speed}) {
        head[at++] = static_cast<uint8_t>(v & 0xFF);
        head[at++] = static_cast<uint8_t>((v >> 8) & 0xFF);
    }
    // 39 + 5 * 2 + 4 fills the 53 bytes of head exactly, so another field needs a larger
    // header_bytes.
    for (int i = 0; i < 4; ++i) head[at++] = static_cast<uint8_t>(song_bytes_value >> (8 * i));
    const uint8_t *stream = playback::file_mem;
    size_t bytes = 0;
    // Counts whole pairs up to the first one whose frequency is end_freq. The size test keeps the
    // reading inside file_mem_bytes when no end pair turns up: with 10 bytes it stops at 8.
    while (bytes + 4 <= static_cast<size_t>(playback::file_mem_bytes) &&
           playback::stream_word(stream + bytes, 0) != playback::end_freq)
        bytes += 4;
    uint8_t ends[4 * end_pairs];
    for (int i = 0; i < end_pairs; ++i) {
        ends[4 * i] = static_cast<uint8_t>(playback::end_freq & 0xFF);
        ends[4 * i + 1] = static_cast<uint8_t>((playback::end_freq >> 8) & 0xFF);
        ends[4 * i + 2] = ends[4 * i + 3] = 0;
    }
    // The order is that of the file, and the first failure skips the rest. A failed fsync counts
    // as a failed write.
    return write_all(fd, head, sizeof head) && write_all(fd, stream, bytes) &&
           write_all(fd, ends, sizeof ends) && ::fsync(fd) == 0;
}

bool name_taken(const char *name) {
    pc::dos::ffblk block;
    if (pc::dos::findfirst(name, &block, pc::dos::FA_NORMAL) == 0) return true;
    // Folders, FIFOs and files the search does not report (it sees normal
    // files only, and treats * ? [ as patterns).
    return pc::dos::exists(name);
}

// Octaves 3 to 5 give 3 * 12 + 2 = 38 rows. A user scale from 100 to 560 by 30 has 460 / 30 = 15
// whole steps, so 16 pitches and 18 rows; its last pitch is 550, as the division drops the
// remainder. Outside mode 0 the step must not be 0.
int16_t rows_for(const Settings &s) {
    if (s.scale_mode == 0) return static_cast<int16_t>((s.scale_high - s.scale_low + 1) * 12 + 2);
    auto span = static_cast<int16_t>(s.scale_high - s.scale_low);
    return static_cast<int16_t>(span / s.scale_step + 3);
}

bool settings_fit(const Settings &s) {
    if (s.speed < song::min_speed || s.speed > song::max_speed) return false;
    if (s.scale_mode == 0) {
        if (s.scale_low < 1 || s.scale_high > 8 || s.scale_low > s.scale_high) return false;
    } else if (s.scale_mode == 2) {
        // The pitches the SCALE dialog lets the user choose, and no other: a
        // lower one (4 Hz is the end pair's word) or a higher one would not
        // survive a compile.
        if (s.scale_step <= 0 || s.scale_low < lowest_user_pitch ||
            s.scale_low > highest_user_low || s.scale_high > highest_user_pitch)
            return false;
    } else {
        return false; // no pitch table for it
    }
    // Comes last because rows_for divides by the step, which has been found positive by now. A
    // note scale of a single octave gives 14 rows and is refused here; octaves 1 to 8 give 98, the
    // most allowed.
    int16_t rows = rows_for(s);
    return rows >= song::min_grid_rows && rows <= song::max_grid_rows;
}

Settings current_settings() {
    return {song::scale_mode, song::scale_low, song::scale_high, song::scale_step, song::speed};
}

// The order matters: row_bytes is worked out from grid_rows, and max_seconds from row_bytes and
// speed.
void set_shape(const Settings &s) {
    using namespace song;
    scale_mode = s.scale_mode;
    scale_low = s.scale_low;
    scale_high = s.scale_high;
    scale_step = s.scale_step;
    speed = s.speed;
    grid_rows = rows_for(s);
    row_bytes = row_bytes_for(grid_rows);
    // The window shows rows top_row to top_row + 14 and the bottom marker
    // row: a small user scale cannot start at row 10.
    top_row = static_cast<int16_t>(editor::last_top_row() < 10 ? editor::last_top_row() : 10);
    // A user scale leaves octave_count as it was.
    if (scale_mode == 0) octave_count = static_cast<int16_t>(scale_high - scale_low + 1);
    // Two bytes make a cell and speed is in cells a second, so 6400 bytes at speed 32 are 100
    // seconds; a part of a second is dropped.
    max_seconds = static_cast<int16_t>(row_bytes / 2 / speed);
    set_sound_values();
}

// The pairs must come without the stream's own end pair, since the end pairs are added here. An
// empty list still gives a file of 53 + 16 = 69 bytes.
std::vector<uint8_t> song_file_bytes(const Settings &s, const std::vector<Pair> &pairs) {
    std::vector<uint8_t> out(signature, signature + signature_bytes);
    for (int16_t v : {s.scale_mode, s.scale_low, s.scale_high, s.scale_step, s.speed})
        put_le(out, static_cast<uint16_t>(v), 2);
    put_le(out, static_cast<uint32_t>(song_bytes_value), 4);
    for (Pair p : pairs) {
        put_le(out, static_cast<uint16_t>(p.freq), 2);
        put_le(out, static_cast<uint16_t>(p.ticks), 2);
    }
    for (int i = 0; i < end_pairs; ++i) {
        put_le(out, static_cast<uint16_t>(playback::end_freq), 2);
        put_le(out, 0, 2);
    }
    return out;
}

Settings header_settings(const uint8_t *header) {
    const size_t at = signature_bytes;
    return {word_at(header, at), word_at(header, at + 2), word_at(header, at + 4),
            word_at(header, at + 6), word_at(header, at + 8)};
}

bool read_song_bytes(const std::vector<uint8_t> &bytes, Settings &s, std::vector<Pair> &pairs) {
    if (bytes.size() < static_cast<size_t>(header_bytes) ||
        std::memcmp(bytes.data(), signature, signature_bytes) != 0)
        return false;
    // s is overwritten before it is checked, so after a false return it may hold refused settings;
    // pairs is assigned only on success.
    s = header_settings(bytes.data());
    if (!settings_fit(s)) return false;
    pairs = stream_pairs(bytes.data() + header_bytes, bytes.size() - header_bytes);
    return true;
}

WriteStatus write_status(const pc::safe::Result &r) {
    switch (r.status) {
    case pc::safe::Status::ok: return WriteStatus::ok;
    case pc::safe::Status::not_regular: return WriteStatus::not_regular;
    case pc::safe::Status::taken: return WriteStatus::taken;
    case pc::safe::Status::no_space: return WriteStatus::no_space;
    case pc::safe::Status::cut_off: return WriteStatus::cut_off;
    case pc::safe::Status::read_only:
    case pc::safe::Status::failed:
    // These have no status of their own and come out as cannot_create.
    case pc::safe::Status::cancelled: break;
    }
    return WriteStatus::cannot_create;
}

WriteResult write_song_file(const char *name, bool may_replace) {
    song::song_bytes = song_bytes_value;
    const std::vector<uint8_t> bytes = song_file_bytes(
        current_settings(), stream_pairs(playback::file_mem, playback::file_mem_bytes));
    // Starts as a full success; the writer changes it only when a piece fails.
    WriteResult result{WriteStatus::ok, 5, {}};
    // Piece by piece, so that a failure says which piece did not go out.
    auto writer = [&](pc::safe::Output &out) {
        if (!out.write(bytes.data(), signature_bytes)) {
            result = {WriteStatus::header, 0, {}};
            return false;
        }
        for (int i = 0; i < 5; ++i)
            if (!out.write(bytes.data() + signature_bytes + 2 * i, 2)) {
                result = {WriteStatus::settings, i, {}};
                return false;
            }
        // Offset 49, where song_bytes begins: a failure in that field is reported as one of the
        // stream.
        const size_t rest = signature_bytes + 10;
        if (!out.write(bytes.data() + rest, bytes.size() - rest)) {
            result = {WriteStatus::stream, 5, {}};
            return false;
        }
        return true;
    };
    // A failing piece replaces the whole of result, disk included, so disk is filled in only once
    // write_file has returned. If no piece noted a failure, for example because the file could not
    // be created, the status below comes from the disk's.
    result.disk = pc::safe::write_file(pc::dos::host_path(name), may_replace, writer);
    // A full disk says so, whichever piece found it.
    if (!result.disk.ok() &&
        (result.status == WriteStatus::ok || result.disk.status == pc::safe::Status::no_space))
        result.status = write_status(result.disk);
    return result;
}

} // namespace files
