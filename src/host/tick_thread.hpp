// The timer interrupt on a plain thread paced by the steady clock: used when
// there is no audio device to drive the ticks from its sample clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace host {

class TickThread {
  public:
    // now_ns: the host's wall clock (the same one pc::Host::now_ns gives).
    // period_ns: how long the thread sleeps between batches of ticks.
    // nothing_listens, when given, says when the ticks may rest: the thread
    // then sleeps until the program wakes it (pc::cpu::wake_interrupts) and
    // raises the ticks it owes in one batch.
    explicit TickThread(std::function<uint64_t()> now_ns, uint64_t period_ns = 500000,
                        std::function<bool()> nothing_listens = {});
    ~TickThread();
    TickThread(const TickThread &) = delete;
    TickThread &operator=(const TickThread &) = delete;

    void start();
    void stop(); // returns once the thread has ended; idempotent

  private:
    void run();
    void rest_while_unheard(uint64_t behind_ns);
    std::function<uint64_t()> now_ns_;
    uint64_t period_ns_;
    std::function<bool()> nothing_listens_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

// A resting tick source's catch-up to PIT time `until`, once the program has
// woken it at PIT time `asked` (pc::cpu::take_wake_time; pc::forever for no
// call): the interrupts due up to `asked` raised as one batch, for nothing
// heard them; the rest one by one when something listens now (the call was
// a start request), so that the player takes the request up on the first
// tick after it. False, leaving what is still due, while the program holds
// cli.
bool catch_up_rest(uint64_t until, uint64_t asked, const std::function<bool()> &nothing_listens);

// A steady clock in nanoseconds since the first call.
uint64_t steady_now_ns();

// For a tick thread: true while the program's player is idle and the fast
// clock, if installed, calls nothing but the player (whose idle ticks do
// nothing).
bool player_unheard();

} // namespace host
