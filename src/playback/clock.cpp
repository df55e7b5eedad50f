/*
 * Runs interrupt 8 at a faster rate and passes every 551st tick on to the handler it replaced.
 * Installing saves that handler and the BIOS day count, then reprograms the timer with interrupts
 * disabled. From then on `ticks` advances, singly with the callback or in batches without it.
 * Restoring relies on what installing saved, so it must come second.
 */
#include "playback/clock.hpp"

#include "pc/bios.hpp"
#include "pc/cpu.hpp"
#include "pc/interrupts.hpp"
#include "pc/memory.hpp"
#include "pc/ports.hpp"

namespace playback {

std::atomic<uint32_t> ticks{0};
int16_t chain_countdown = chain_period;
int16_t timer_busy = 0;
int16_t clock_installed = 0;
std::atomic<clock_routine> clock_callback{nullptr};
void (*old_timer)() = nullptr;
uint32_t *old_time = nullptr;
uint32_t *over_flow = nullptr;
uint32_t begin_clock = 0;
uint32_t begin_over_flow = 0;
uint32_t begin_time = 0;
uint32_t end_time = 0;

namespace {
uint32_t *bios_long(uint16_t offset) {
    return reinterpret_cast<uint32_t *>(pc::mem::far_ptr(pc::mem::bios_segment, offset));
}
} // namespace

void install_new_clock(clock_routine callback) {
    // A second install would save new_timer as old_timer, and the chain would then call itself.
    if (clock_installed == 1) return;
    pc::cpu::disable();
    old_time = bios_long(pc::bios::tick_count_offset);
    over_flow = bios_long(pc::bios::midnight_offset);
    begin_clock = *old_time;
    begin_over_flow = *over_flow;
    ticks.store(0, std::memory_order_relaxed);
    old_timer = pc::getvect(8);
    pc::set_batch_form(new_timer, new_timers);
    pc::setvect(8, new_timer);
    pc::outportb(0x43, 0x36);
    pc::outportb(0x40, fast_divisor & 0xFF);
    pc::outportb(0x40, fast_divisor >> 8);
    timer_busy = 0;
    clock_installed = 1;
    clock_callback.store(callback, std::memory_order_relaxed);
    pc::cpu::enable();
    begin_time = ticks.load(std::memory_order_relaxed);
}

void new_timer() {
    ticks.store(ticks.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (--chain_countdown == 0) {
        old_timer(); // the BIOS's tick, which acknowledges the controller itself
        chain_countdown = chain_period;
    } else {
        pc::outportb(0x20, 0x20);
    }
    // Interrupts are enabled from here on: a further tick may come in while
    // the callback runs, and the guard keeps it from calling it again.
    if (timer_busy == 0) {
        // Set before the call and cleared after it, so a nested tick still counts and chains but
        // skips the callback.
        timer_busy = 1;
        if (clock_routine cb = clock_callback.load(std::memory_order_relaxed)) cb();
        timer_busy = 0;
    }
}

void new_timers(uint64_t count) {
    ticks.store(ticks.load(std::memory_order_relaxed) + static_cast<uint32_t>(count),
                std::memory_order_relaxed);
    // With 3 ticks left to the chain and a count of 1000, old_timer runs after 3 and again after
    // 551 more; the remaining 446 leave the countdown at 105, so it never rests at 0.
    while (count >= static_cast<uint64_t>(chain_countdown)) {
        count -= static_cast<uint64_t>(chain_countdown);
        old_timer();
        chain_countdown = chain_period;
    }
    chain_countdown = static_cast<int16_t>(chain_countdown - count);
    pc::outportb(0x20, 0x20);
}

void restore_clock() {
    pc::cpu::disable();
    end_time = ticks.load(std::memory_order_relaxed);
    pc::outportb(0x43, 0x36);
    // A divisor of 0 counts as 65536, the BIOS's 18.2 Hz.
    pc::outportb(0x40, 0x00);
    pc::outportb(0x40, 0x00);
    // The day count is then recomputed, not kept: 5510 elapsed ticks put it 10 past begin_clock.
    pc::setvect(8, old_timer);
    *over_flow = begin_over_flow;
    *old_time = begin_clock + (end_time - begin_time) / 551u;
    pc::cpu::enable();
}

void reset_clock_state() {
    ticks.store(0);
    chain_countdown = chain_period;
    timer_busy = 0;
    clock_installed = 0;
    clock_callback.store(nullptr);
    old_timer = nullptr;
    old_time = nullptr;
    over_flow = nullptr;
    begin_clock = begin_over_flow = begin_time = end_time = 0;
}

} // namespace playback
