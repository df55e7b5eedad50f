// Where the speaker's sound goes, and what drives the timer interrupt.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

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

// What came of opening the sound when it is not what was asked for.
struct SoundState {
    // The PC speaker was asked for and cannot be used: why, and what to do.
    std::string error;
    // The program runs silently instead of through the audio device: a line
    // to tell the user in the program, handed to `say` when it is known
    // (from another thread: the device is looked for while the program
    // starts).
    std::function<void(const std::string &)> say;
};

// Starts the ticks and the sound for the mode, on the host's wall clock
// now_ns. With `state`, nothing is said on standard error: a PC speaker that
// cannot be used gives null and state->error, a missing audio device
// silence and, later, state->say. Without it, problems are said once on
// standard error and the program runs silently.
std::unique_ptr<SoundOutput> open_sound(SoundMode mode, std::function<uint64_t()> now_ns,
                                        SoundState *state = nullptr);

} // namespace host
