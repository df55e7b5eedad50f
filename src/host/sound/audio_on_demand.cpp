#include "host/sound/audio_on_demand.hpp"

#include "host/sound/audio_device.hpp"
#include "host/sound/futex.hpp"
#include "host/tick_thread.hpp"
#include "pc/cpu.hpp"
#include "pc/host.hpp"
#include "pc/pit.hpp"
#include "pc/speaker.hpp"

#include <atomic>
#include <thread>

namespace host {
namespace {

// Caught up this far behind the wall clock, as the tick thread runs.
constexpr uint64_t behind_ns = 2000000;
// How often an open device is looked at for silence.
constexpr uint64_t watch_ns = 250000000;
// Ticks of a silent run without a device, as SilentOutput has them.
constexpr uint64_t silent_period_ns = 10000000;

class AudioOnDemand final : public SoundOutput, public pc::speaker::Sink {
  public:
    AudioOnDemand(std::function<uint64_t()> now_ns,
                  std::function<void(const std::string &)> no_device, AudioTimes times)
        : now_ns_(std::move(now_ns)), no_device_(std::move(no_device)), times_(times) {
        first_try_at_ = now_ns_() + times_.first_try_ns;
        pc::speaker::set_sink(this);
        keeper_ = std::thread([this] {
            run();
            if (tried_) audio_thread_ends();
        });
    }
    ~AudioOnDemand() override {
        running_.store(false);
        stop_word_.fetch_add(1);
        futex::wake(stop_word_);
        pc::cpu::interrupt_rest();
        keeper_.join();
        pc::speaker::release_sink(this);
    }

    // Also safe in a signal handler: a resting device has nothing to quiet.
    void silence() override {
        if (AudioDevice *d = live_.load(std::memory_order_acquire)) d->silence();
    }

    // The sink while no device is open: the program's tone asks for one. (A
    // handler raised in a batch changes no speaker.)
    void speaker_changed(uint64_t, uint32_t) override {
        if (pc::cpu::in_interrupt()) return;
        program_changes_.fetch_add(1, std::memory_order_seq_cst);
        pc::cpu::wake_interrupts(false);
    }

  private:
    bool needed(uint32_t seen) const {
        return !player_unheard() || program_changes_.load(std::memory_order_seq_cst) != seen;
    }

    // Raises what fell due up to a little before now, once the program lets
    // it (it may hold cli for a moment).
    void catch_up() {
        for (;;) {
            uint64_t now = now_ns_();
            if (now < behind_ns || pc::pit::catch_up(pc::ns_to_clocks(now - behind_ns))) return;
            if (!running_.load()) return;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }

    // Before the first open: the ticks as the silent tick thread raises
    // them, until sound is needed or the time for the open has come.
    void tick_until_first_try(uint32_t seen) {
        while (running_.load() && !needed(seen) && now_ns_() < first_try_at_) {
            std::this_thread::sleep_for(std::chrono::nanoseconds(silent_period_ns));
            uint64_t now = now_ns_();
            if (now >= behind_ns) pc::pit::run_until(pc::ns_to_clocks(now - behind_ns));
        }
    }

    // The resting tick source, until sound is needed. The program's waits
    // are all served.
    void rest(uint32_t seen) {
        uint32_t token = pc::cpu::rest_token();
        pc::cpu::begin_rest();
        while (running_.load() && !needed(seen)) {
            pc::cpu::rest(token);
            token = pc::cpu::rest_token();
            catch_up();
            pc::cpu::serve_rest(token);
        }
        catch_up();
        pc::cpu::end_rest();
    }

    // True when it was closed for silence; false when the output ends.
    bool play() {
        uint64_t silent = 0;
        while (running_.load()) {
            uint32_t word = stop_word_.load();
            futex::wait(stop_word_, word, watch_ns);
            if (player_unheard() && pc::speaker::current_divisor() == 0)
                silent += watch_ns;
            else
                silent = 0;
            if (silent >= times_.rest_after_ns) return true;
        }
        return false;
    }

    void run() {
        bool first = true;
        while (running_.load()) {
            uint32_t seen = program_changes_.load(std::memory_order_seq_cst);
            if (first)
                tick_until_first_try(seen);
            else
                rest(seen);
            if (!running_.load()) break;
            std::string error;
            tried_ = true;
            std::unique_ptr<AudioDevice> device = AudioDevice::open(now_ns_, error);
            if (!device) {
                if (first && no_device_) no_device_(error);
                run_silently();
                return;
            }
            first = false;
            if (program_changes_.load(std::memory_order_seq_cst) != seen) device->speaker_stands();
            live_.store(device.get(), std::memory_order_release);
            bool resting = play();
            // The program's tones ask for the device again from here on.
            pc::speaker::set_sink(this);
            live_.store(nullptr, std::memory_order_release);
            device.reset();
            if (!resting) break;
        }
    }

    // No device: the ticks on a steady-clock thread, until the end.
    void run_silently() {
        pc::speaker::release_sink(this);
        TickThread ticks(now_ns_, silent_period_ns, player_unheard);
        ticks.start();
        while (running_.load()) {
            uint32_t word = stop_word_.load();
            if (!running_.load()) break;
            futex::wait(stop_word_, word, futex::forever);
        }
        ticks.stop();
    }

    std::function<uint64_t()> now_ns_;
    std::function<void(const std::string &)> no_device_;
    AudioTimes times_;
    uint64_t first_try_at_ = 0;
    bool tried_ = false; // the keeper has called SDL
    std::atomic<bool> running_{true};
    std::atomic<uint32_t> stop_word_{0};
    std::atomic<uint32_t> program_changes_{0};
    std::atomic<AudioDevice *> live_{nullptr};
    std::thread keeper_;
};

} // namespace

std::unique_ptr<SoundOutput>
open_audio_on_demand(std::function<uint64_t()> now_ns,
                     std::function<void(const std::string &)> no_device, AudioTimes times) {
    return std::make_unique<AudioOnDemand>(std::move(now_ns), std::move(no_device), times);
}

} // namespace host
