#include "files/song_file.hpp"

#include "pc/dos.hpp"
#include "playback/note_stream.hpp"
#include "song/grid.hpp"

#include <cstdio>
#include <cstring>

namespace files {

using pc::dos::File;

namespace {

constexpr int32_t stream_pairs = playback::file_mem_bytes / 4;

// The folder part of a DOS name, separator included ("" for none).
size_t folder_length(const char *name) {
    size_t n = 0;
    for (size_t i = 0; name[i]; ++i)
        if (name[i] == '\\' || name[i] == '/' || name[i] == ':') n = i + 1;
    return n;
}

// Creates a new temporary file in the folder of `name`; never opens one
// that is already there (another save may be writing it).
File *create_temporary(const char *name, char *temp, size_t size) {
    static unsigned next = 0;
    int folder = static_cast<int>(folder_length(name));
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::snprintf(temp, size, "%.*sZMB%05u.$$$", folder, name, next);
        next = (next + 1) % 100000;
        if (File *f = pc::dos::fopen(temp, "wxb")) return f;
        if (!name_taken(temp)) return nullptr; // the folder itself refuses
    }
    return nullptr;
}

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

} // namespace

bool name_taken(const char *name) {
    pc::dos::ffblk block;
    if (pc::dos::findfirst(name, &block, pc::dos::FA_NORMAL) == 0) return true;
    // Folders and files the search does not report (it sees normal files
    // only, and treats * ? [ as patterns).
    if (File *f = pc::dos::fopen(name, "rb")) {
        pc::dos::fclose(f);
        return true;
    }
    return false;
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
    char temp[64];
    File *f = create_temporary(name, temp, sizeof temp);
    if (!f) return {WriteStatus::cannot_create, 0};
    WriteResult r = write_contents(f);
    if (pc::dos::fclose(f) != 0 && r.status == WriteStatus::ok) r.status = WriteStatus::stream;
    if (r.status == WriteStatus::ok) {
        if (!may_replace && name_taken(name))
            r.status = WriteStatus::taken;
        else if (pc::dos::rename(temp, name) != 0)
            r.status = WriteStatus::cannot_replace;
    }
    if (r.status != WriteStatus::ok) pc::dos::remove(temp);
    return r;
}

} // namespace files
