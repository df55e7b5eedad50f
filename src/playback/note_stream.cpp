/*
 * Decodes a stream into pairs; the end pair is left out, and a tail shorter than four bytes is
 * ignored.
 */
#include "playback/note_stream.hpp"

namespace playback {

uint8_t *file_mem = nullptr;

std::vector<Pair> stream_pairs(const uint8_t *stream, size_t bytes) {
    std::vector<Pair> pairs;
    for (size_t at = 0; at + 4 <= bytes; at += 4) {
        int16_t freq = stream_word(stream + at, 0);
        if (freq == end_freq) break;
        pairs.push_back({freq, stream_word(stream + at, 1)});
    }
    return pairs;
}

} // namespace playback
