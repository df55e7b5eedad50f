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
    explicit TickThread(std::function<uint64_t()> now_ns);
    ~TickThread();
    TickThread(const TickThread &) = delete;
    TickThread &operator=(const TickThread &) = delete;

    void start();
    void stop(); // returns once the thread has ended; idempotent

  private:
    void run();
    std::function<uint64_t()> now_ns_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

// A steady clock in nanoseconds since the first call.
uint64_t steady_now_ns();

} // namespace host
