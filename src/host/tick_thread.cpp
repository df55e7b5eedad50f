#include "host/tick_thread.hpp"

#include "pc/cpu.hpp"
#include "pc/host.hpp"
#include "pc/pit.hpp"
#include "shell/facade.hpp"

#include <algorithm>
#include <chrono>

namespace host {

uint64_t steady_now_ns() {
    using namespace std::chrono;
    static const steady_clock::time_point start = steady_clock::now();
    return static_cast<uint64_t>(duration_cast<nanoseconds>(steady_clock::now() - start).count());
}

bool player_unheard() {
    return shell::ticks_unheard();
}

TickThread::TickThread(std::function<uint64_t()> now_ns, uint64_t period_ns,
                       std::function<bool()> nothing_listens)
    : now_ns_(std::move(now_ns)), period_ns_(period_ns),
      nothing_listens_(std::move(nothing_listens)) {}

TickThread::~TickThread() {
    stop();
}

void TickThread::start() {
    if (running_.exchange(true)) return;
    thread_ = std::thread([this] { run(); });
}

void TickThread::stop() {
    running_.store(false);
    pc::cpu::interrupt_rest();
    if (thread_.joinable()) thread_.join();
}

bool catch_up_rest(uint64_t until, uint64_t asked, const std::function<bool()> &nothing_listens) {
    if (asked < until) {
        if (!pc::pit::catch_up(asked)) return false;
        if (!nothing_listens()) return pc::pit::run_until(until);
    }
    return pc::pit::catch_up(until);
}

// Sleeps while nothing listens; once woken, raises every tick that fell due
// meanwhile, so that the counters stand where ticking all along would have
// left them: those before the program's call as one batch, and those from
// it on one by one when the call was a request.
void TickThread::rest_while_unheard(uint64_t behind_ns) {
    uint32_t token = pc::cpu::rest_token();
    pc::cpu::begin_rest();
    while (running_.load() && nothing_listens_()) {
        pc::cpu::rest(token);
        token = pc::cpu::rest_token();
        uint64_t asked = pc::cpu::take_wake_time();
        for (;;) {
            uint64_t now = now_ns_();
            if (now < behind_ns ||
                catch_up_rest(pc::ns_to_clocks(now - behind_ns), asked, nothing_listens_))
                break;
            if (!running_.load()) break;
            // The program holds cli (it waits for no rest then): a moment later.
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        pc::cpu::serve_rest(token);
    }
    pc::cpu::end_rest();
}

void TickThread::run() {
    // Wake every period and raise every interrupt that has fallen due a
    // little while ago; the handlers see the PIT time they were due at.
    // Running that little behind the wall clock keeps a handler that takes
    // up a request of the program's at a PIT time before the request, so
    // that it does not undo what the program did right after (see
    // pc::speaker). After a stall (a suspended process) the missed time is
    // skipped, not replayed; after a rest it is caught up.
    constexpr uint64_t behind_ns = 2000000;         // 2 ms
    constexpr uint64_t max_catch_up_ns = 100000000; // 100 ms
    // Woken from a rest by a request, the source raises the ticks that fall
    // due by then, not a whole period later: the tick after the request is
    // due within a fast tick of the wake.
    constexpr uint64_t resume_ns = behind_ns + 250000;
    bool rested = false;
    while (running_.load(std::memory_order_relaxed)) {
        if (nothing_listens_ && nothing_listens_()) {
            rest_while_unheard(behind_ns);
            rested = true;
            continue;
        }
        uint64_t sleep_ns = rested ? std::min(period_ns_, resume_ns) : period_ns_;
        rested = false;
        std::this_thread::sleep_for(std::chrono::nanoseconds(sleep_ns));
        uint64_t now = now_ns_();
        if (now < behind_ns) continue;
        now -= behind_ns;
        if (now > max_catch_up_ns + period_ns_)
            pc::pit::skip_until(pc::ns_to_clocks(now - max_catch_up_ns - period_ns_));
        pc::pit::run_until(pc::ns_to_clocks(now));
    }
}

} // namespace host
