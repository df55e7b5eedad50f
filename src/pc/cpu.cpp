#include "pc/cpu.hpp"

#include <atomic>

namespace pc::cpu {
namespace {
// Dekker-style pair: the program publishes "disabled" then looks at
// "running"; the interrupt side publishes "running" then looks at
// "disabled". Sequentially consistent ordering makes at least one of them
// see the other, so a handler never runs while the program holds cli.
std::atomic<bool> interrupts_enabled{true};
std::atomic<bool> handler_running{false};
thread_local bool on_interrupt_thread = false;

void spin_until_idle() {
    while (handler_running.load(std::memory_order_seq_cst)) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
}
} // namespace

void disable() {
    interrupts_enabled.store(false, std::memory_order_seq_cst);
    if (!on_interrupt_thread) spin_until_idle();
}

void enable() {
    interrupts_enabled.store(true, std::memory_order_seq_cst);
}

bool enabled() {
    return interrupts_enabled.load(std::memory_order_seq_cst);
}

bool in_interrupt() {
    return on_interrupt_thread;
}

void wait_interrupt_done() {
    if (!on_interrupt_thread) spin_until_idle();
}

bool begin_interrupt() {
    handler_running.store(true, std::memory_order_seq_cst);
    if (!interrupts_enabled.load(std::memory_order_seq_cst)) {
        handler_running.store(false, std::memory_order_seq_cst);
        return false;
    }
    on_interrupt_thread = true;
    return true;
}

void end_interrupt() {
    on_interrupt_thread = false;
    handler_running.store(false, std::memory_order_seq_cst);
}

void reset() {
    interrupts_enabled.store(true);
    handler_running.store(false);
    on_interrupt_thread = false;
}

} // namespace pc::cpu
