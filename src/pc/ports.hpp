// I/O ports of the devices the program programs directly: the interrupt
// controller (0x20), the timer (0x40 to 0x43) and the speaker gate (0x61).
#pragma once

#include <cstdint>

namespace pc {
void outportb(uint16_t port, uint8_t value);
uint8_t inportb(uint16_t port);
} // namespace pc
