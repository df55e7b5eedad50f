// The fast system clock: the timer sped up from the BIOS's 18.2 Hz to
// 1193182 / 119 Hz, a callback on every fast tick, the BIOS's own timer
// service chained every 551st tick, and the day clock corrected at the end.
#pragma once

#include <atomic>
#include <cstdint>

namespace playback {

using clock_routine = void (*)();

constexpr uint16_t fast_divisor = 119;
constexpr int16_t chain_period = 551;

void install_new_clock(clock_routine callback);
void new_timer(); // the interrupt 8 handler while the clock is installed
void restore_clock();
// `count` fast ticks at once, for a stretch in which the callback had
// nothing to do (the host's tick source catching up after a rest): the
// counters and the chained BIOS ticks come out as tick by tick.
void new_timers(uint64_t count);

// The clock's state, shared with the interrupt handler. The counters the
// program reads while ticks run are atomic; the rest is touched by the
// program only with interrupts disabled.
extern std::atomic<uint32_t> ticks;
extern int16_t chain_countdown;
extern int16_t timer_busy;
extern int16_t clock_installed;
extern std::atomic<clock_routine> clock_callback;
extern void (*old_timer)();
extern uint32_t *old_time;
extern uint32_t *over_flow;
extern uint32_t begin_clock;
extern uint32_t begin_over_flow;
extern uint32_t begin_time;
extern uint32_t end_time;

void reset_clock_state();

} // namespace playback
