#include "host/sound/pcspkr.hpp"

#include "host/sound/futex.hpp"
#include "host/spsc_queue.hpp"
#include "host/tick_thread.hpp"
#include "pc/cpu.hpp"
#include "pc/dos.hpp"
#include "pc/host.hpp"
#include "pc/speaker.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/input.h>
#include <pthread.h>
#include <unistd.h>

namespace host {
namespace {

// The tick thread raises the ticks in batches this far apart (and a little
// behind the wall clock): the speaker's changes keep their ticks' times, so
// no closer pace is heard.
constexpr uint64_t tick_period_ns = 10000000;
// Changes are sent this long after their time, so that those of the tick
// thread (a batch runs up to a period and a bit behind) and the program's go
// out in the order of their times, at an even pace.
constexpr uint64_t send_delay_ns = 20000000;

uint32_t tone_hz(uint32_t divisor) {
    return divisor ? static_cast<uint32_t>((pc::pit_hz + divisor / 2) / divisor) : 0;
}

class PcSpeaker final : public SoundOutput, public pc::speaker::Sink {
  public:
    PcSpeaker(int fd, std::function<uint64_t()> now_ns)
        : fd_(fd), now_ns_(now_ns), ticks_(std::move(now_ns), tick_period_ns, player_unheard) {
        send(0, host_ns_now());
        pc::speaker::set_sink(this);
        writer_ = std::thread([this] { run(); });
        ticks_.start();
    }
    ~PcSpeaker() override {
        ticks_.stop();
        pc::speaker::set_sink(nullptr);
        running_.store(false);
        queued_.fetch_add(1);
        futex::wake(queued_);
        writer_.join();
        sent_.store(-1);
        send(0, host_ns_now());
        close(fd_);
    }

    // Also safe in a signal handler.
    void silence() override { send(0, host_ns_now()); }

    void speaker_changed(uint64_t clocks, uint32_t divisor) override {
        auto &queue = pc::cpu::in_interrupt() ? from_ticks_ : from_program_;
        if (!queue.push({clocks, divisor})) lost_.store(true, std::memory_order_relaxed);
        queued_.fetch_add(1, std::memory_order_seq_cst);
        // The writer sleeps until the change it holds falls due: only one
        // that is due before that (or any, while it holds none) wakes it.
        if (clocks < waiting_for_.load(std::memory_order_seq_cst)) futex::wake(queued_);
    }

  private:
    struct Change {
        uint64_t clocks;
        uint32_t divisor;
    };

    // The wall clock as a host time (ns), for the few events that have no
    // tick of their own.
    uint64_t host_ns_now() const { return now_ns_ ? now_ns_() : 0; }

    // Each event carries the host time of its change (for whoever reads the
    // device's events back; the kernel takes only the tone).
    void send(uint32_t hz, uint64_t at_ns) {
        if (sent_.load(std::memory_order_relaxed) == static_cast<int64_t>(hz)) return;
        input_event e{};
        e.time.tv_sec = static_cast<time_t>(at_ns / 1000000000u);
        e.time.tv_usec = static_cast<suseconds_t>(at_ns % 1000000000u / 1000u);
        e.type = EV_SND;
        e.code = SND_TONE;
        e.value = static_cast<int32_t>(hz);
        if (write(fd_, &e, sizeof e) == static_cast<ssize_t>(sizeof e))
            sent_.store(hz, std::memory_order_relaxed);
    }

    // The writer: the changes of both queues in the order of their times,
    // each sent when it falls due; between them it sleeps.
    void run() {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        uint64_t last = 0;
        while (running_.load(std::memory_order_relaxed)) {
            uint32_t seen = queued_.load(std::memory_order_seq_cst);
            const Change *a = from_ticks_.front(), *b = from_program_.front();
            if (!a && !b) {
                // Changes were lost while a queue was full: once both have
                // drained, what the speaker does now stands.
                if (lost_.exchange(false, std::memory_order_relaxed))
                    send(tone_hz(pc::speaker::current_divisor()), host_ns_now());
                waiting_for_.store(UINT64_MAX, std::memory_order_seq_cst);
                if (!from_ticks_.front() && !from_program_.front())
                    futex::wait(queued_, seen, futex::forever);
                waiting_for_.store(0, std::memory_order_seq_cst);
                continue;
            }
            bool tick = a && (!b || a->clocks <= b->clocks);
            Change c = tick ? *a : *b;
            uint64_t at = pc::clocks_to_ns(c.clocks);
            uint64_t due = at + send_delay_ns, now = now_ns_();
            if (due > now) {
                waiting_for_.store(c.clocks, std::memory_order_seq_cst);
                futex::wait(queued_, seen, due - now);
                waiting_for_.store(0, std::memory_order_seq_cst);
                continue;
            }
            (tick ? from_ticks_ : from_program_).pop();
            // A change earlier than one already sent was overtaken by it.
            if (c.clocks < last) continue;
            last = c.clocks;
            // Nor is one followed by another at the same time ever heard.
            a = from_ticks_.front();
            b = from_program_.front();
            if ((a && a->clocks == c.clocks) || (b && b->clocks == c.clocks)) continue;
            send(tone_hz(c.divisor), at);
        }
    }

    int fd_;
    std::function<uint64_t()> now_ns_;
    SpscQueue<Change, 4096> from_ticks_, from_program_;
    std::atomic<bool> running_{true};
    std::atomic<bool> lost_{false};
    std::atomic<int64_t> sent_{-1};   // the tone last sent
    std::atomic<uint32_t> queued_{0}; // moved on by every change queued
    // The time of the change the writer sleeps until (none: the most, so
    // that any change wakes it; awake: 0).
    std::atomic<uint64_t> waiting_for_{0};
    std::thread writer_;
    TickThread ticks_;
};

} // namespace

std::string installed_pcspkr_rule() {
    std::vector<std::string> candidates;
    const std::vector<std::string> &dirs = pc::dos::program_dirs();
    if (!dirs.empty()) candidates.push_back(dirs.front() + "/../lib/udev/rules.d/");
    candidates.push_back("/usr/lib/udev/rules.d/");
    candidates.push_back("/lib/udev/rules.d/");
    for (const std::string &dir : candidates) {
        std::string path = dir + pcspkr_rule_file;
        char *real = realpath(path.c_str(), nullptr);
        if (!real) continue;
        std::string found = real;
        std::free(real);
        return found;
    }
    return "";
}

std::string pcspkr_problem(const char *path, int error_number, const std::string &installed_rule) {
    std::string said = std::string("cannot open the PC speaker device ") + path + ": " +
                       std::strerror(error_number);
    if (error_number == ENOENT)
        said += "\n  The device comes with the pcspkr kernel module: load it with"
                "\n    modprobe pcspkr"
                "\n  (as root; add pcspkr to /etc/modules to load it at every boot).";
    if (error_number != ENOENT && error_number != EACCES && error_number != EPERM) return said;
    said +=
        "\n  The user at the console may use it, without root, once a udev rule tags it uaccess:"
        "\n    ";
    said += pcspkr_rule;
    if (!installed_rule.empty())
        said += "\n  The package installed this rule as " + installed_rule + ";";
    else
        said += std::string("\n  Put this line in /etc/udev/rules.d/") + pcspkr_rule_file + ";";
    said += "\n  then, as root, run udevadm control --reload && udevadm trigger"
            "\n  and log in at the console again (a remote session does not get the device).";
    return said;
}

std::unique_ptr<SoundOutput> open_pcspkr(const char *path, std::function<uint64_t()> now_ns,
                                         std::string &error) {
    int fd = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        int error_number = errno; // before the rule is looked for, which may set it
        error = pcspkr_problem(path, error_number);
        return nullptr;
    }
    return std::make_unique<PcSpeaker>(fd, std::move(now_ns));
}

} // namespace host
