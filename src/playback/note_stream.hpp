// The note stream buffer: 16-bit signed little-endian (frequency, duration)
// pairs, read from the start until an end pair. Written by the compiler, the
// loader, the demo opener and the alert; read by the player and the save.
#pragma once

#include <cstdint>
#include <cstring>

namespace playback {

constexpr int32_t file_mem_bytes = 60000;
constexpr int16_t end_freq = 4; // (4, 0) ends a stream

extern uint8_t *file_mem;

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
