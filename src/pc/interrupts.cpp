#include "pc/interrupts.hpp"

#include "pc/bios.hpp"

#include <atomic>

namespace pc {
namespace {
// The vectors are read on the interrupt side; the program changes vector 8
// only with interrupts disabled, but the other vectors are plain data.
std::atomic<isr> vectors[256];
bool irq0_in_service = false; // touched only on the interrupt side
uint64_t lost = 0;
} // namespace

isr getvect(int vector) {
    return vectors[vector & 0xFF].load(std::memory_order_relaxed);
}
void setvect(int vector, isr handler) {
    vectors[vector & 0xFF].store(handler, std::memory_order_relaxed);
}

namespace pic {
void raise_irq0() {
    if (irq0_in_service) {
        ++lost;
        return;
    }
    irq0_in_service = true;
    if (isr handler = getvect(8)) handler();
}
void end_of_interrupt() {
    irq0_in_service = false;
}
bool in_service() {
    return irq0_in_service;
}
uint64_t lost_interrupts() {
    return lost;
}
} // namespace pic

void reset_interrupts() {
    for (auto &v : vectors) v.store(nullptr);
    vectors[8].store(&bios::timer_service);
    irq0_in_service = false;
    lost = 0;
}

} // namespace pc
