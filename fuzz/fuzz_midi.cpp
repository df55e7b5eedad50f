// Any bytes as a MIDI file for the import: it refuses them or makes a song
// file the loader takes (the signature, settings within the limits, whole
// pairs and the end pairs), and never reads past the bytes it was given.
#include "exchange/midi_import.hpp"
#include "files/song_file.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#define NO_COVERAGE __attribute__((no_sanitize("coverage")))

namespace {
NO_COVERAGE void check(bool ok, const char *what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz_midi: %s\n", what);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Exactly the input's size, so that a read past it shows.
    std::vector<uint8_t> file(data, data + size);
    int speed = size > 0 ? data[size - 1] % 4 * 60 : 0; // now and then a speed of its own
    exchange::Imported r = exchange::import_midi(file, speed);
    if (!r.ok) {
        check(!r.error.empty() && r.song.empty(), "a refusal without a reason, or with a song");
        return 0;
    }
    files::Settings s{};
    std::vector<files::Pair> pairs;
    check(files::read_song_bytes(r.song, s, pairs), "no song file");
    check(files::settings_fit(s) && s.scale_mode == 0, "settings no grid can hold");
    check((r.song.size() - files::header_bytes) % 4 == 0, "not whole pairs");
    check(!r.changes.empty(), "nothing said");
    return 0;
}
