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
// Few handlers have a batch form: a short table, changed only while no
// ticks are raised (power-on, or with interrupts disabled).
struct BatchForm {
    std::atomic<isr> handler{nullptr};
    std::atomic<batch_isr> batch{nullptr};
};
BatchForm batch_forms[4];

batch_isr batch_form_of(isr handler) {
    for (auto &f : batch_forms)
        if (handler && f.handler.load(std::memory_order_relaxed) == handler)
            return f.batch.load(std::memory_order_relaxed);
    return nullptr;
}
} // namespace

void set_batch_form(isr handler, batch_isr batch) {
    for (auto &f : batch_forms)
        if (f.handler.load(std::memory_order_relaxed) == handler) {
            f.batch.store(batch, std::memory_order_relaxed);
            return;
        }
    for (auto &f : batch_forms)
        if (!f.handler.load(std::memory_order_relaxed)) {
            f.batch.store(batch, std::memory_order_relaxed);
            f.handler.store(handler, std::memory_order_relaxed);
            return;
        }
}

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
void raise_irq0s(uint64_t count) {
    if (count == 0) return;
    batch_isr batch = batch_form_of(getvect(8));
    if (!batch || irq0_in_service) {
        for (uint64_t i = 0; i < count; ++i) raise_irq0();
        return;
    }
    irq0_in_service = true;
    batch(count);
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
