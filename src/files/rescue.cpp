#include "files/rescue.hpp"

#include "files/song_file.hpp"
#include "pc/safe_write.hpp"
#include "playback/compiler.hpp"
#include "playback/note_stream.hpp"
#include "playback/player.hpp"
#include "song/grid.hpp"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace files {

namespace {

// No grid matches it: until a song is kept, any notes are unsaved.
constexpr uint64_t nothing_kept = 0;
uint64_t kept_fingerprint = nothing_kept;
char message[128];

constexpr int max_rescue_files = 99; // RESCUE99.ZMB is the last 8.3 name

bool grid_ready() {
    return song::screen_mem && playback::file_mem && song::grid_rows >= 3 &&
           song::grid_rows <= song::max_grid_rows && song::row_bytes > 0;
}

bool grid_has_notes() {
    for (int r = 1; r <= song::grid_rows - 2; ++r) {
        const uint8_t *row = song::screen_mem + r * song::row_bytes;
        // A note's character, at a cell's first byte (no attribute the grid
        // holds has its value, but an odd place is passed over all the same).
        for (int32_t at = 0; at < song::row_bytes;) {
            const void *found =
                std::memchr(row + at, song::note_char, static_cast<size_t>(song::row_bytes - at));
            if (!found) break;
            at = static_cast<int32_t>(static_cast<const uint8_t *>(found) - row);
            if (at % 2 == 0) return true;
            ++at;
        }
    }
    return false;
}

} // namespace

namespace {

// The grid's share of the fingerprint, as it was last worked out: kept
// while no writer has said otherwise and the grid is the same block of the
// same shape (an import works on a grid of its own for a while).
struct GridShare {
    bool known = false;
    uint32_t version = 0;
    const uint8_t *grid = nullptr;
    int16_t rows = 0;
    int32_t row_bytes = 0;
    uint64_t hash = 0;
};
GridShare grid_share;
uint32_t grid_version = 0;

uint64_t fingerprint(bool fresh);

} // namespace

void grid_may_change() {
    ++grid_version;
}

uint64_t song_fingerprint() {
    return fingerprint(false);
}

namespace {

uint64_t fingerprint(bool fresh) {
    // FNV-1a over the settings and the pitch rows' characters (marking a
    // block changes only attributes, never the song).
    uint64_t h = 14695981039346656037ull;
    auto mix = [&h](uint8_t b) {
        h ^= b;
        h *= 1099511628211ull;
    };
    for (int16_t v : {song::grid_rows, song::scale_mode, song::scale_low, song::scale_high,
                      song::scale_step, song::speed}) {
        mix(static_cast<uint8_t>(v));
        mix(static_cast<uint8_t>(v >> 8));
    }
    if (grid_ready() && !fresh && grid_share.known && grid_share.version == grid_version &&
        grid_share.grid == song::screen_mem && grid_share.rows == song::grid_rows &&
        grid_share.row_bytes == song::row_bytes) {
        h = (h ^ grid_share.hash) * 1099511628211ull;
    } else if (grid_ready()) {
        uint64_t settings_hash = h;
        h = 14695981039346656037ull;
        // The header's * asks on every redraw: four cells' characters a
        // word, the attribute bytes masked out, in four lanes that do not
        // wait on each other, the high bits folded down so that every
        // character reaches the whole hash.
        constexpr uint64_t characters = std::endian::native == std::endian::little
                                            ? 0x00FF00FF00FF00FFull
                                            : 0xFF00FF00FF00FF00ull;
        auto mix_word = [](uint64_t &lane, uint64_t w) {
            lane = (lane ^ w) * 1099511628211ull;
            lane ^= lane >> 29;
        };
        int32_t cells = song::row_bytes / 2;
        for (int r = 1; r <= song::grid_rows - 2; ++r) {
            const uint8_t *row = song::screen_mem + r * song::row_bytes;
            uint64_t lanes[4] = {h, h + 1, h + 2, h + 3};
            int32_t k = 0;
            for (; k + 16 <= cells; k += 16)
                for (int i = 0; i < 4; ++i) {
                    uint64_t w;
                    std::memcpy(&w, row + 2 * (k + 4 * i), sizeof w);
                    mix_word(lanes[i], w & characters);
                }
            for (uint64_t lane : lanes) mix_word(h, lane);
            for (; k < cells; ++k) mix(row[2 * k]);
        }
        grid_share = {true, grid_version, song::screen_mem, song::grid_rows, song::row_bytes, h};
        h = (settings_hash ^ h) * 1099511628211ull;
    }
    return h == nothing_kept ? 1 : h;
}

} // namespace

void remember_kept_song() {
    kept_fingerprint = fingerprint(true);
}

uint64_t kept_song() {
    return kept_fingerprint;
}

void set_kept_song(uint64_t fingerprint) {
    kept_fingerprint = fingerprint;
}

bool song_changed() {
    if (!grid_ready()) return false;
    // Before anything is kept, an empty grid is the song the editor began with.
    if (kept_fingerprint == nothing_kept) return grid_has_notes();
    return song_fingerprint() != kept_fingerprint;
}

bool song_unsaved() {
    // What is kept or lost is never judged by what was worked out before.
    if (!grid_ready()) return false;
    bool changed =
        kept_fingerprint == nothing_kept ? grid_has_notes() : fingerprint(true) != kept_fingerprint;
    return changed && grid_has_notes();
}

void rescue_song() {
    if (!song_unsaved()) return;
    playback::play_state = playback::stop_requested;
    playback::format_song();
    char name[16];
    for (int n = 1; n <= max_rescue_files; ++n) {
        std::snprintf(name, sizeof name, "RESCUE%d.ZMB", n);
        if (name_taken(name)) continue;
        WriteResult r = write_song_file(name, false);
        if (r.status == WriteStatus::taken) continue; // appeared meanwhile
        if (r.status == WriteStatus::ok) {
            std::snprintf(message, sizeof message, "Your unsaved song was kept in %s", name);
            remember_kept_song();
        } else {
            std::snprintf(message, sizeof message,
                          "Your unsaved song could not be kept: writing %s failed", name);
        }
        return;
    }
    std::snprintf(message, sizeof message,
                  "Your unsaved song could not be kept: RESCUE1.ZMB to RESCUE%d.ZMB all exist",
                  max_rescue_files);
}

namespace {
// Appends text to the message buffer, as a signal handler may.
size_t put_text(size_t at, const char *text) {
    while (*text && at + 1 < sizeof message) message[at++] = *text++;
    message[at] = 0;
    return at;
}
} // namespace

const char *rescue_song_at_crash() {
    if (!song_unsaved()) return nullptr;
    playback::format_song();
    // Written whole without a name, then given a free one (linkat never
    // replaces); where the folder makes no unnamed files, O_EXCL takes only
    // a free name and a failure removes what it made.
    int unnamed = pc::safe::create_unnamed_here();
    bool whole = unnamed >= 0 && write_song_fd(unnamed);
    char name[16] = "RESCUE";
    for (int n = 1; n <= max_rescue_files; ++n) {
        int at = 6;
        if (n >= 10) name[at++] = static_cast<char>('0' + n / 10);
        name[at++] = static_cast<char>('0' + n % 10);
        for (const char *ext = ".ZMB"; *ext;) name[at++] = *ext++;
        name[at] = 0;
        bool ok = false;
        if (unnamed >= 0) {
            ok = whole && pc::safe::name_unnamed(unnamed, name);
            if (whole && !ok && errno == EEXIST) continue;
        } else {
            int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
            if (fd < 0 && errno == EEXIST) continue;
            ok = fd >= 0 && write_song_fd(fd);
            if (fd >= 0) ::close(fd);
            if (fd >= 0 && !ok) ::unlink(name);
        }
        if (unnamed >= 0) ::close(unnamed);
        if (ok) {
            put_text(put_text(0, "Your unsaved song was kept in "), name);
        } else {
            put_text(put_text(put_text(0, "Your unsaved song could not be kept: writing "), name),
                     " failed");
        }
        return message;
    }
    if (unnamed >= 0) ::close(unnamed);
    put_text(0, "Your unsaved song could not be kept: no RESCUEn.ZMB name is free");
    return message;
}

const char *rescue_message() {
    return message;
}

void reset_rescue_state() {
    kept_fingerprint = nothing_kept;
    grid_share = {};
    message[0] = 0;
}

} // namespace files
