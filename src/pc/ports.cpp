/*
 * Passes port accesses by number to the interrupt controller, timer and speaker code, keeping no
 * state; writes to other ports are dropped.
 */
#include "pc/ports.hpp"

#include "pc/interrupts.hpp"
#include "pc/pit.hpp"
#include "pc/speaker.hpp"

namespace pc {

void outportb(uint16_t port, uint8_t value) {
    switch (port) {
    case 0x20:
        if (value == 0x20) pic::end_of_interrupt();
        break;
    case 0x40:
    case 0x41:
    case 0x42: pit::write_counter(port - 0x40, value); break;
    case 0x43: pit::write_control(value); break;
    case 0x61: speaker::write_port61(value); break;
    default: break;
    }
}

uint8_t inportb(uint16_t port) {
    switch (port) {
    case 0x61: return speaker::read_port61();
    // Even the timer ports, though writable, read as 0xFF.
    default: return 0xFF;
    }
}

} // namespace pc
