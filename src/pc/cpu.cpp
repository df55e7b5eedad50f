#include "pc/cpu.hpp"

#include "pc/host.hpp"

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
// Only read with relaxed loads: it changes while no other thread ticks.
std::atomic<bool> one_thread{false};

// The rest handshake. The source takes its token, then publishes "resting",
// then looks whether anything listens; the program stores its request, then
// looks at "resting". So a request is never missed: either the source sees
// it, or the program sees the rest and moves the token on.
std::atomic<bool> source_resting{false};
std::atomic<uint32_t> wake_calls{0};
std::atomic<uint32_t> wakes_served{0};
// When the first call the source has not yet taken came, in PIT clocks.
std::atomic<uint64_t> first_wake{forever};

void spin_until_idle() {
    while (handler_running.load(std::memory_order_seq_cst)) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
}
} // namespace

void set_one_thread(bool on) {
    one_thread.store(on);
}

void disable() {
    if (one_thread.load(std::memory_order_relaxed)) {
        interrupts_enabled.store(false, std::memory_order_relaxed);
        return;
    }
    // A cli inside a cli looks at nothing new (and a resting source could
    // not catch up under it).
    if (!on_interrupt_thread && interrupts_enabled.load(std::memory_order_seq_cst))
        wake_interrupts(true);
    interrupts_enabled.store(false, std::memory_order_seq_cst);
    if (!on_interrupt_thread) spin_until_idle();
}

void enable() {
    if (one_thread.load(std::memory_order_relaxed)) {
        interrupts_enabled.store(true, std::memory_order_relaxed);
        return;
    }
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
    if (one_thread.load(std::memory_order_relaxed)) {
        if (!interrupts_enabled.load(std::memory_order_relaxed)) return false;
        on_interrupt_thread = true;
        return true;
    }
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
    if (one_thread.load(std::memory_order_relaxed)) return;
    handler_running.store(false, std::memory_order_seq_cst);
}

void wake_interrupts(bool wait) {
    if (on_interrupt_thread || !source_resting.load(std::memory_order_seq_cst)) return;
    // Before the call is counted: the source that sees the call sees its time.
    uint64_t none = forever;
    first_wake.compare_exchange_strong(none, ns_to_clocks(host().now_ns()),
                                       std::memory_order_seq_cst);
    uint32_t call = wake_calls.fetch_add(1, std::memory_order_seq_cst) + 1;
    wake_calls.notify_all();
    if (!wait) return;
    for (;;) {
        uint32_t served = wakes_served.load(std::memory_order_seq_cst);
        if (static_cast<int32_t>(served - call) >= 0) return;
        // A source that stopped resting before our call ticks as usual.
        if (!source_resting.load(std::memory_order_seq_cst)) return;
        wakes_served.wait(served, std::memory_order_seq_cst);
    }
}

uint32_t rest_token() {
    return wake_calls.load(std::memory_order_seq_cst);
}

uint64_t take_wake_time() {
    return first_wake.exchange(forever, std::memory_order_seq_cst);
}

void begin_rest() {
    first_wake.store(forever, std::memory_order_seq_cst);
    source_resting.store(true, std::memory_order_seq_cst);
}

void rest(uint32_t token) {
    wake_calls.wait(token, std::memory_order_seq_cst);
}

void serve_rest(uint32_t token) {
    wakes_served.store(token, std::memory_order_seq_cst);
    wakes_served.notify_all();
}

void end_rest() {
    source_resting.store(false, std::memory_order_seq_cst);
    serve_rest(wake_calls.load(std::memory_order_seq_cst));
}

void interrupt_rest() {
    wake_calls.fetch_add(1, std::memory_order_seq_cst);
    wake_calls.notify_all();
}

void reset() {
    one_thread.store(false);
    interrupts_enabled.store(true);
    handler_running.store(false);
    on_interrupt_thread = false;
    first_wake.store(forever);
}

} // namespace pc::cpu
