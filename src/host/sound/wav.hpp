// A 16-bit mono PCM WAV file written as it is rendered: the header first,
// with its sizes put right when the file is finished.
#pragma once

#include "pc/safe_write.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

constexpr size_t wav_header_bytes = 44;

class WavWriter {
  public:
    // The most samples one file can hold (its sizes are 32-bit).
    static constexpr uint64_t max_samples = (0xFFFFFFFFull - 36) / 2;

    // Into `out`: a file of the safe write, or a stream (a pipe) that keeps
    // the sizes of a stream of unknown length.
    WavWriter(pc::safe::Output &out, uint32_t rate);
    WavWriter(const WavWriter &) = delete;
    WavWriter &operator=(const WavWriter &) = delete;

    // False once writing has failed. The samples go out in pieces of
    // buffer_bytes, a write each.
    bool write(const int16_t *samples, size_t count);
    // What is held goes out, and the sizes go in; false when anything could
    // not be written.
    bool finish();

    uint64_t samples() const { return samples_; }

  private:
    static constexpr size_t buffer_bytes = 32768;
    bool flush();

    pc::safe::Output &out_;
    uint32_t rate_;
    uint64_t samples_ = 0;
    bool failed_ = false;
    size_t held_ = 0; // bytes of buffer_ not yet written
    uint8_t buffer_[buffer_bytes];
};

// The sizes of a WAV file that came as a stream put right, now that all of
// it is in `out`; false when it is no WAV of ours or cannot be written.
bool put_wav_sizes(pc::safe::Output &out);

} // namespace host
