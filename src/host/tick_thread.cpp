#include "host/tick_thread.hpp"

#include "pc/host.hpp"
#include "pc/pit.hpp"

#include <chrono>

namespace host {

uint64_t steady_now_ns() {
    using namespace std::chrono;
    static const steady_clock::time_point start = steady_clock::now();
    return static_cast<uint64_t>(duration_cast<nanoseconds>(steady_clock::now() - start).count());
}

TickThread::TickThread(std::function<uint64_t()> now_ns) : now_ns_(std::move(now_ns)) {}

TickThread::~TickThread() {
    stop();
}

void TickThread::start() {
    if (running_.exchange(true)) return;
    thread_ = std::thread([this] { run(); });
}

void TickThread::stop() {
    running_.store(false);
    if (thread_.joinable()) thread_.join();
}

void TickThread::run() {
    // Wake about every half millisecond and raise every interrupt that has
    // fallen due a little while ago; the handlers see the PIT time they were
    // due at. Running that little behind the wall clock keeps a handler that
    // takes up a request of the program's at a PIT time before the request,
    // so that it does not undo what the program did right after (see
    // pc::speaker). After a stall (a suspended process) the missed time is
    // skipped, not replayed.
    constexpr uint64_t behind_ns = 2000000;         // 2 ms
    constexpr uint64_t max_catch_up_ns = 100000000; // 100 ms
    while (running_.load(std::memory_order_relaxed)) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        uint64_t now = now_ns_();
        if (now < behind_ns) continue;
        now -= behind_ns;
        if (now > max_catch_up_ns) pc::pit::skip_until(pc::ns_to_clocks(now - max_catch_up_ns));
        pc::pit::run_until(pc::ns_to_clocks(now));
    }
}

} // namespace host
