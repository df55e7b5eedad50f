#include "host/sound/wav.hpp"

#include <cerrno>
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

WavWriter::~WavWriter() {
    if (file_) std::fclose(file_);
}

bool WavWriter::open(const char *path, uint32_t rate, std::string &error) {
    file_ = std::fopen(path, "wb");
    if (!file_) {
        error = std::strerror(errno);
        return false;
    }
    // Sizes as for a stream of unknown length until finish() knows them.
    uint8_t h[44];
    header(h, rate, 0xFFFFFFFFu - 36);
    if (std::fwrite(h, 1, sizeof h, file_) != sizeof h) errno_ = errno ? errno : EIO;
    rate_ = rate;
    return errno_ == 0;
}

bool WavWriter::write(const int16_t *samples, size_t count) {
    if (!file_ || errno_) return false;
    uint8_t buffer[4096];
    while (count > 0) {
        size_t n = count < sizeof buffer / 2 ? count : sizeof buffer / 2;
        for (size_t i = 0; i < n; ++i) put16(buffer + 2 * i, static_cast<uint16_t>(samples[i]));
        if (std::fwrite(buffer, 2, n, file_) != n) {
            errno_ = errno ? errno : EIO;
            return false;
        }
        samples += n;
        count -= n;
        samples_ += n;
    }
    return true;
}

bool WavWriter::finish(std::string &error) {
    if (!file_) {
        error = "not open";
        return false;
    }
    if (!errno_) {
        uint8_t h[44];
        header(h, rate_, static_cast<uint32_t>(samples_ * 2));
        // A file that cannot seek (a pipe) keeps the sizes of a stream.
        if (std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, file_) != sizeof h)
            errno_ = errno ? errno : EIO;
    }
    if (std::fclose(file_) != 0 && !errno_) errno_ = errno ? errno : EIO;
    file_ = nullptr;
    if (errno_) error = std::strerror(errno_);
    return errno_ == 0;
}

} // namespace host
