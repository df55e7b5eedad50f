// The interrupt vector table and the 8259 interrupt controller, as far as the
// timer interrupt (IRQ 0, vector 8) needs them.
#pragma once

#include <cstdint>

namespace pc {

using isr = void (*)();
// A handler's form for `count` interrupts at once, for a stretch in which
// the host knows that nothing listens to what the handler does each time.
using batch_isr = void (*)(uint64_t count);

// DOS's get/set interrupt vector.
isr getvect(int vector);
void setvect(int vector, isr handler);

// Registers (or, with nullptr, drops) the batch form of `handler`.
void set_batch_form(isr handler, batch_isr batch);

namespace pic {
// IRQ 0 from the timer: runs vector 8 unless an earlier IRQ 0 is still in
// service (not yet acknowledged), in which case this one is lost.
void raise_irq0();
// Port 0x20 written with 0x20: non-specific end of interrupt.
void end_of_interrupt();
// `count` IRQ 0s in a row: the batch form of vector 8's handler once, when
// it has one; otherwise one raise_irq0 each.
void raise_irq0s(uint64_t count);
bool in_service();
uint64_t lost_interrupts();
} // namespace pic

// Power-on state: every vector empty but 8, which holds the BIOS timer
// service; nothing in service.
void reset_interrupts();

} // namespace pc
