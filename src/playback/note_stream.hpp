// The note stream buffer: 16-bit signed little-endian (frequency, duration)
// pairs, read from the start until an end pair. Written by the compiler, the
// loader, the demo opener and the alert; read by the player and the save.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace playback {

constexpr int32_t file_mem_bytes = 60000;
constexpr int16_t end_freq = 4; // (4, 0) ends a stream

extern uint8_t *file_mem;

// One pair of the stream: a frequency in Hz (0 a rest, 4 the end) and a
// duration in fast ticks.
struct Pair {
    int16_t freq, ticks;
    bool operator==(const Pair &) const = default;
};

// Fast ticks of one cell at `speed` cells a second: the compiler counts
// 10,000 ticks to the second, integer division.
constexpr int32_t cell_ticks(int32_t speed) {
    return 10000 / speed;
}

// The pairs of a note stream up to its end pair (or the buffer's end).
std::vector<Pair> stream_pairs(const uint8_t *stream, size_t bytes);

// Word i of the stream (little-endian on the machine, as on the PC).
inline int16_t stream_word(const uint8_t *stream, int32_t i) {
    int16_t w;
    std::memcpy(&w, stream + 2 * i, 2);
    return w;
}
inline void set_stream_word(uint8_t *stream, int32_t i, int16_t w) {
    std::memcpy(stream + 2 * i, &w, 2);
}

} // namespace playback
