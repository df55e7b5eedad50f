// The BIOS's own timer service (the interrupt 8 handler at power-on) and its
// data area at segment 0x40.
#pragma once

#include <cstdint>

namespace pc::bios {

constexpr uint16_t tick_count_offset = 0x6C; // 32-bit ticks since midnight
constexpr uint16_t midnight_offset = 0x70;   // byte: midnight passed
constexpr uint32_t ticks_per_day = 0x1800B0;

// The timer interrupt handler the BIOS installs: counts a tick, rolls the
// counter over at midnight, and acknowledges the interrupt controller.
void timer_service();

// Test and host access to the data area (not for the interrupt side).
uint32_t tick_count();
void set_tick_count(uint32_t ticks);
uint8_t midnight_flag();

} // namespace pc::bios
