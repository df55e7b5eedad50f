// The PC speaker: on while port 0x61 has both its timer-2 gate and its
// speaker-data bits set, then sounding channel 2's square wave. Every change
// is handed, with the PIT time it happened at, to the host's sink.
#pragma once

#include <cstdint>

namespace pc::speaker {

class Sink {
  public:
    virtual ~Sink() = default;
    // divisor 0: the speaker went quiet; otherwise it now sounds
    // 1193182 / divisor Hz. Called on the thread that made the change (the
    // program's or the interrupt's); must not block, lock or allocate.
    virtual void speaker_changed(uint64_t clocks, uint32_t divisor) = 0;
};
void set_sink(Sink *sink);
// Drops `sink` if it is still the one changes go to (a sink handing over to
// another leaves the newer one in place).
void release_sink(Sink *sink);

// Port 0x61.
void write_port61(uint8_t value);
uint8_t read_port61();
void channel2_changed(); // from the PIT

// The console library's sound() and nosound(): sound programs channel 2 with
// 1193182 / f (held to the 16-bit counter's range) and turns the speaker on;
// sound(0) is nosound().
void sound(unsigned frequency);
void nosound();

// What sounds now: 0 when quiet, else channel 2's divisor.
uint32_t current_divisor();

void reset();

} // namespace pc::speaker
