// A 16-bit mono PCM WAV file written as it is rendered: the header first,
// with its sizes put right when the file is finished.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace host {

class WavWriter {
  public:
    // The most samples one file can hold (its sizes are 32-bit).
    static constexpr uint64_t max_samples = (0xFFFFFFFFull - 36) / 2;

    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter &) = delete;
    WavWriter &operator=(const WavWriter &) = delete;

    // False, with the reason in `error`, when the file cannot be created.
    bool open(const char *path, uint32_t rate, std::string &error);
    // False once writing has failed (see finish for the reason).
    bool write(const int16_t *samples, size_t count);
    // Puts the sizes in and closes; false, with the reason, when anything
    // could not be written.
    bool finish(std::string &error);

    uint64_t samples() const { return samples_; }

  private:
    std::FILE *file_ = nullptr;
    uint32_t rate_ = 0;
    uint64_t samples_ = 0;
    int errno_ = 0; // the first write error
};

} // namespace host
