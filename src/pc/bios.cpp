/*
 * Keeps the tick count and the midnight flag in the BIOS data area, where timer_service advances
 * them and the accessors reach the same bytes.
 */
#include "pc/bios.hpp"

#include "pc/interrupts.hpp"
#include "pc/memory.hpp"

#include <cstring>

namespace pc::bios {
namespace {
uint8_t *data(uint16_t offset) {
    return mem::far_ptr(mem::bios_segment, offset);
}
uint32_t read32(uint16_t offset) {
    uint32_t v;
    std::memcpy(&v, data(offset), 4);
    return v;
}
void write32(uint16_t offset, uint32_t v) {
    std::memcpy(data(offset), &v, 4);
}
} // namespace

void timer_service() {
    uint32_t count = read32(tick_count_offset) + 1;
    // The count stays below ticks_per_day: after 0x1800AF comes 0, and the flag is set.
    if (count >= ticks_per_day) {
        count = 0;
        *data(midnight_offset) = 1;
    }
    write32(tick_count_offset, count);
    pic::end_of_interrupt();
}

uint32_t tick_count() {
    return read32(tick_count_offset);
}
void set_tick_count(uint32_t ticks) {
    write32(tick_count_offset, ticks);
}
uint8_t midnight_flag() {
    return *data(midnight_offset);
}

} // namespace pc::bios
