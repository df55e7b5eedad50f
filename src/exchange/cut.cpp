/*
 * Works out how much of a stream fits the player's buffer and describes the loss in sounding time
 * rather than bytes.
 */
#include "exchange/cut.hpp"

#include "exchange/timeline.hpp"

#include <cstdio>

namespace exchange {

namespace {

// The end of the last tone is the whole length; a stream without tones counts as 0.
int64_t sounded_ticks(const uint8_t *stream, size_t bytes) {
    std::vector<Tone> tones = timeline(playback::stream_pairs(stream, bytes));
    return tones.empty() ? 0 : tones.back().start + tones.back().ticks;
}

// Tenths of a second, without a ".0".
std::string seconds(int64_t ticks) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", tick_seconds(static_cast<double>(ticks)));
    std::string s = text;
    // 1800.0 becomes "1800 s", while 74.8 keeps its decimal.
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
    return s + " s";
}

} // namespace

size_t playable_bytes(size_t stream_bytes) {
    // Four bytes are held back for the end pair.
    const size_t room = playback::file_mem_bytes - 4;
    return stream_bytes < room ? stream_bytes : room;
}

std::string kept_text(const uint8_t *stream, size_t bytes, size_t kept) {
    if (kept >= bytes) return "";
    int64_t all = sounded_ticks(stream, bytes), some = sounded_ticks(stream, kept);
    // Dropped bytes that shorten nothing audible go unreported.
    if (some >= all) return "";
    return "kept " + seconds(some) + " of " + seconds(all);
}

} // namespace exchange
