// The 8253/8254 interval timer: channel 0 raises IRQ 0 every `divisor` input
// clocks (1193182 Hz); channel 2 drives the speaker. Time is counted in PIT
// input clocks since power-on and moved on only by the host.
#pragma once

#include <cstdint>

namespace pc::pit {

// Interrupt side (the host's tick source): raises every IRQ 0 that falls at
// or before `clocks`, in order, each inside begin/end_interrupt. Stops early,
// leaving the rest due, while the program has interrupts disabled: true when
// none is left due.
bool run_until(uint64_t clocks);

// Interrupt side: drops every IRQ 0 due before `clocks` without raising it
// (time the machine was not running, such as a suspended process).
void skip_until(uint64_t clocks);

// Interrupt side, after a stretch in which nothing listened to the ticks:
// raises every IRQ 0 due at or before `clocks` as one batch (see
// pic::raise_irq0s); the handler sees the time of the last. False, doing
// nothing, while the program has interrupts disabled.
bool catch_up(uint64_t clocks);

// The time of the IRQ 0 being handled (valid inside a handler).
uint64_t irq_time();
// When the next IRQ 0 is due.
uint64_t next_irq_time();
// Channel 0's divisor, 1 to 65536 (a count of 0 means 65536).
uint32_t channel0_divisor();

// Port writes, routed here from outportb.
void write_control(uint8_t value);              // port 0x43
void write_counter(int channel, uint8_t value); // ports 0x40 to 0x42

// Channel 2's divisor (for the speaker).
uint32_t channel2_divisor();

// Power-on state: both channels at 65536, the first IRQ 0 one period after
// `now_clocks`.
void reset(uint64_t now_clocks);

} // namespace pc::pit
