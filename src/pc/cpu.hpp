// The processor's interrupt flag, for a machine whose "interrupt" runs on a
// thread of its own (the audio callback or the tick thread).
//
// The interrupt side brackets every handler it runs with begin_interrupt /
// end_interrupt; begin_interrupt refuses while the program has interrupts
// disabled, and the host then retries later, so a tick is delayed, never
// lost. disable() returns only once no handler is part-way through, which is
// what a single-CPU machine guarantees for free: after cli the program owns
// everything it shares with the handler.
#pragma once

#include <cstdint>

namespace pc::cpu {

// cli / sti as the program sees them. Nestable in the sense that enable()
// always enables, as sti does.
void disable();
void enable();
// The interrupt flag as it stands (pushf): false between disable() and
// enable().
bool enabled();

// True on the thread that is running an interrupt handler right now.
bool in_interrupt();

// Returns once no interrupt handler is part-way through (a hand-over point:
// whatever the program stored before the call is seen by every handler that
// starts after it, and every handler that had started is finished). A no-op
// on the interrupt thread itself.
void wait_interrupt_done();

// Interrupt side. begin_interrupt returns false, doing nothing, while
// interrupts are disabled; after a true result end_interrupt must follow.
bool begin_interrupt();
void end_interrupt();

// A tick source may rest while nothing listens to the ticks, and then owes
// the interrupts that fell due meanwhile. The program looks at what the
// handlers keep only after cli, and asks the handlers for something only by
// storing a request: disable() first has a resting source catch up (and
// waits for it), and wake_interrupts() is what a request's store calls.
// Program side: wakes a resting source; with `wait`, returns once it has
// caught up with the time of the call. A no-op while no source rests.
void wake_interrupts(bool wait);
// Interrupt side: take a token, begin_rest(), then, while nothing listens,
// rest(token) (it returns when the program has called since the token was
// taken), take a new token and the time of the call (take_wake_time), raise
// the interrupts owed and serve_rest(token) (which releases the program's
// waits of before it). end_rest() when ticking again.
uint32_t rest_token();
// The PIT time of the program's first call since the rest began or since
// this was last asked; pc::forever when there was none. Interrupts due
// after it may be heard (the call may have been a request).
uint64_t take_wake_time();
void begin_rest();
void rest(uint32_t token);
void serve_rest(uint32_t token);
void end_rest();
// Wakes a resting source without a request (to stop it).
void interrupt_rest();

// A machine whose ticks are raised by the program's own thread (an offline
// render): no other thread ever runs a handler, so the interrupt flag and
// the handler bracket need no cross-thread ordering. Set only while no tick
// source of another thread runs; reset() clears it.
void set_one_thread(bool on);

// Power-on state: interrupts enabled, none in progress.
void reset();

} // namespace pc::cpu
