// Power-on for the whole emulated PC.
#pragma once

#include <cstdint>

namespace pc {
// Puts every device in its power-on state; the timer's first interrupt comes
// one BIOS period after `now_clocks`. Call with no tick source running.
void power_on(uint64_t now_clocks);
} // namespace pc
