#include "files/song_file.hpp"

#include "pc/dos.hpp"
#include "playback/note_stream.hpp"
#include "song/grid.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace files {

using pc::dos::File;

namespace {

constexpr int32_t stream_pairs = playback::file_mem_bytes / 4;

bool put(File *f, const void *bytes, size_t n) {
    return pc::dos::fwrite(bytes, 1, n, f) == n;
}

bool put_word(File *f, int16_t value) {
    uint8_t b[2] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>((value >> 8) & 0xFF)};
    return put(f, b, 2);
}

WriteResult write_contents(File *f) {
    if (!put(f, signature, signature_bytes)) return {WriteStatus::header, 0};
    int written = 0;
    for (int16_t v :
         {song::scale_mode, song::scale_low, song::scale_high, song::scale_step, song::speed})
        written += put_word(f, v);
    if (written != 5) return {WriteStatus::settings, written};

    song::song_bytes = song_bytes_value;
    uint32_t sb = static_cast<uint32_t>(song::song_bytes);
    uint8_t field[4] = {static_cast<uint8_t>(sb), static_cast<uint8_t>(sb >> 8),
                        static_cast<uint8_t>(sb >> 16), static_cast<uint8_t>(sb >> 24)};
    bool ok = put(f, field, 4);
    // The pairs up to the end pair; the buffer's end stops a stream that
    // somehow has none.
    const uint8_t *stream = playback::file_mem;
    int32_t pairs = 0;
    while (pairs < stream_pairs && playback::stream_word(stream, 2 * pairs) != playback::end_freq)
        ++pairs;
    ok = ok && put(f, stream, static_cast<size_t>(pairs) * 4);
    for (int i = 0; i < end_pairs; ++i)
        ok = ok && put_word(f, playback::end_freq) && put_word(f, 0);
    ok = ok && pc::dos::fcommit(f) == 0;
    return {ok ? WriteStatus::ok : WriteStatus::stream, 5};
}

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
    uint8_t head[header_bytes];
    std::memcpy(head, signature, signature_bytes);
    int at = signature_bytes;
    for (int16_t v :
         {song::scale_mode, song::scale_low, song::scale_high, song::scale_step, song::speed}) {
        head[at++] = static_cast<uint8_t>(v & 0xFF);
        head[at++] = static_cast<uint8_t>((v >> 8) & 0xFF);
    }
    for (int i = 0; i < 4; ++i) head[at++] = static_cast<uint8_t>(song_bytes_value >> (8 * i));
    const uint8_t *stream = playback::file_mem;
    int32_t pairs = 0;
    while (pairs < stream_pairs && playback::stream_word(stream, 2 * pairs) != playback::end_freq)
        ++pairs;
    uint8_t ends[4 * end_pairs];
    for (int i = 0; i < end_pairs; ++i) {
        ends[4 * i] = static_cast<uint8_t>(playback::end_freq & 0xFF);
        ends[4 * i + 1] = static_cast<uint8_t>((playback::end_freq >> 8) & 0xFF);
        ends[4 * i + 2] = ends[4 * i + 3] = 0;
    }
    return write_all(fd, head, sizeof head) &&
           write_all(fd, stream, static_cast<size_t>(pairs) * 4) &&
           write_all(fd, ends, sizeof ends) && ::fsync(fd) == 0;
}

bool name_taken(const char *name) {
    pc::dos::ffblk block;
    if (pc::dos::findfirst(name, &block, pc::dos::FA_NORMAL) == 0) return true;
    // Folders, FIFOs and files the search does not report (it sees normal
    // files only, and treats * ? [ as patterns).
    return pc::dos::exists(name);
}

WriteResult write_song_file(const char *name, bool may_replace) {
    if (name_taken(name)) {
        if (!may_replace) return {WriteStatus::taken, 0};
        // A file DOS would not let us write (read-only, or a folder) is not
        // replaced behind its back either.
        File *old = pc::dos::fopen(name, "r+b");
        if (!old) return {WriteStatus::cannot_create, 0};
        pc::dos::fclose(old);
    }
    File *f = pc::dos::create_replacement(name);
    if (!f) return {WriteStatus::cannot_create, 0};
    WriteResult r = write_contents(f);
    if (r.status != WriteStatus::ok) {
        pc::dos::abandon_replacement(f);
        return r;
    }
    switch (pc::dos::commit_replacement(f, may_replace)) {
    case pc::dos::Commit::done: break;
    case pc::dos::Commit::taken: r.status = WriteStatus::taken; break;
    case pc::dos::Commit::failed: r.status = WriteStatus::cannot_replace; break;
    }
    return r;
}

} // namespace files
