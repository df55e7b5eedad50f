// Where the speaker's sound goes, and what drives the timer interrupt.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace host {

enum class SoundMode {
    automatic, // the audio device; without one, silence on a tick thread
    pcspkr,    // the Linux PC speaker input device; ticks on a tick thread
    none,      // silence; ticks on a tick thread
};

// A running tick source with its speaker sink. Destroying it stops the
// ticks and silences whatever sounds.
class SoundOutput {
  public:
    virtual ~SoundOutput() = default;
    // Silences the output at once (before a suspend, on every way out).
    virtual void silence() = 0;
};

// Starts the ticks and the sound for the mode, on the host's wall clock
// now_ns. Problems (no audio device, a speaker device that cannot be
// opened) are said once on standard error; the program then runs silently.
std::unique_ptr<SoundOutput> open_sound(SoundMode mode, std::function<uint64_t()> now_ns);

} // namespace host
