// The interrupt vector table and the 8259 interrupt controller, as far as the
// timer interrupt (IRQ 0, vector 8) needs them.
#pragma once

#include <cstdint>

namespace pc {

using isr = void (*)();

// DOS's get/set interrupt vector.
isr getvect(int vector);
void setvect(int vector, isr handler);

namespace pic {
// IRQ 0 from the timer: runs vector 8 unless an earlier IRQ 0 is still in
// service (not yet acknowledged), in which case this one is lost.
void raise_irq0();
// Port 0x20 written with 0x20: non-specific end of interrupt.
void end_of_interrupt();
bool in_service();
uint64_t lost_interrupts();
} // namespace pic

// Power-on state: every vector empty but 8, which holds the BIOS timer
// service; nothing in service.
void reset_interrupts();

} // namespace pc
