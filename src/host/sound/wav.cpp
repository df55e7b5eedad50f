#include "host/sound/wav.hpp"

#include <algorithm>
#include <cstring>

namespace host {
namespace {
void put16(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t *p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

// The canonical 44-byte header for `data_bytes` of 16-bit mono samples.
void header(uint8_t *h, uint32_t rate, uint32_t data_bytes) {
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + data_bytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);       // fmt chunk size
    put16(h + 20, 1);        // PCM
    put16(h + 22, 1);        // mono
    put32(h + 24, rate);     // frames per second
    put32(h + 28, rate * 2); // bytes per second
    put16(h + 32, 2);        // bytes per frame
    put16(h + 34, 16);       // bits per sample
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, data_bytes);
}
} // namespace

WavWriter::WavWriter(pc::safe::Output &out, uint32_t rate) : out_(out), rate_(rate) {
    // Sizes as for a stream of unknown length until finish() knows them.
    uint8_t h[wav_header_bytes];
    header(h, rate, 0xFFFFFFFFu - 36);
    failed_ = !out_.write(h, sizeof h);
}

bool WavWriter::flush() {
    if (!failed_ && held_ > 0 && !out_.write(buffer_, held_)) failed_ = true;
    held_ = 0;
    return !failed_;
}

bool WavWriter::write(const int16_t *samples, size_t count) {
    if (failed_) return false;
    while (count > 0) {
        size_t n = std::min(count, (buffer_bytes - held_) / 2);
        uint8_t *p = buffer_ + held_;
        for (size_t i = 0; i < n; ++i) put16(p + 2 * i, static_cast<uint16_t>(samples[i]));
        held_ += 2 * n;
        samples += n;
        count -= n;
        samples_ += n;
        if (held_ == buffer_bytes && !flush()) return false;
    }
    return true;
}

bool WavWriter::finish() {
    if (!flush()) return false;
    uint8_t h[wav_header_bytes];
    header(h, rate_, static_cast<uint32_t>(samples_ * 2));
    // A stream that cannot seek (a pipe) keeps the sizes of a stream.
    out_.write_at(0, h, sizeof h);
    return true;
}

bool put_wav_sizes(pc::safe::Output &out) {
    uint64_t size = out.size();
    if (size < wav_header_bytes || size - wav_header_bytes > 0xFFFFFFFFull - 36) return false;
    uint8_t field[4];
    auto data = static_cast<uint32_t>(size - wav_header_bytes);
    put32(field, 36 + data);
    if (!out.write_at(4, field, 4)) return false;
    put32(field, data);
    return out.write_at(40, field, 4);
}

} // namespace host
