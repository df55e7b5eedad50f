// How soon a start request reaches the player on the tick thread (the tick
// source without an audio device), in wall time: made after the source has
// rested (nothing listened to the ticks for a while), beside the same
// request made while it ticks on (a song playing), as the anchor. Reported
// as medians in milliseconds and their ratio, for a few periods of the
// source.
#include "host/tick_thread.hpp"
#include "pc/host.hpp"
#include "pc/machine.hpp"
#include "playback/clock.hpp"
#include "playback/note_stream.hpp"
#include "playback/player.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

class SteadyHost final : public pc::Host {
  public:
    uint64_t now_ns() override { return host::steady_now_ns(); }
    void wait(uint64_t until_ns, bool) override {
        while (now_ns() < until_ns) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    void poll() override {}
};

// Stores a start request as P does (a stop, then the start) and waits until
// the player has taken it up; the milliseconds that took.
double request_ms() {
    uint64_t at = host::steady_now_ns();
    playback::play_state = playback::stop_requested;
    playback::play_state = playback::start_requested;
    while (playback::play_state == playback::start_requested) std::this_thread::yield();
    return static_cast<double>(host::steady_now_ns() - at) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_StartRequestAfterARest(benchmark::State &state) {
    const uint64_t period_ns = static_cast<uint64_t>(state.range(0)) * 1000000;
    constexpr int rounds = 15;
    SteadyHost h;
    pc::set_host(&h);
    pc::power_on(pc::ns_to_clocks(h.now_ns()));
    playback::reset_clock_state();
    playback::reset_player_state();
    std::vector<uint8_t> mem(playback::file_mem_bytes, 0);
    playback::file_mem = mem.data();
    std::vector<double> rested, ticking;
    for (auto _ : state) {
        host::TickThread ticks(host::steady_now_ns, period_ns, host::player_unheard);
        ticks.start();
        playback::install_new_clock(playback::play_song);
        // A short note: the player is idle again, and the source (which
        // looks at the next period's end) rests, long before the next
        // request.
        playback::set_stream_word(mem.data(), 0, 500);
        playback::set_stream_word(mem.data(), 1, 30);
        playback::set_stream_word(mem.data(), 2, playback::end_freq);
        for (int i = 0; i < rounds; ++i) {
            std::this_thread::sleep_for(std::chrono::nanoseconds(2 * period_ns + 100000000));
            rested.push_back(request_ms());
        }
        // A long rest: the song plays on, the source ticks every period.
        playback::play_state = playback::stop_requested;
        playback::set_stream_word(mem.data(), 0, 0);
        playback::set_stream_word(mem.data(), 1, 30000);
        playback::set_stream_word(mem.data(), 2, playback::end_freq);
        playback::play_state = playback::start_requested;
        for (int i = 0; i < rounds; ++i) {
            // At another place in the period each time.
            std::this_thread::sleep_for(
                std::chrono::nanoseconds(period_ns / 7 * (i % 7) + 3000000));
            ticking.push_back(request_ms());
        }
        playback::play_state = playback::stop_requested;
        playback::restore_clock();
        ticks.stop();
    }
    playback::file_mem = nullptr;
    pc::set_host(nullptr);
    double r = median(rested), t = median(ticking);
    state.counters["after_rest_ms"] = r;
    state.counters["ticking_ms"] = t;
    state.counters["ratio"] = t > 0 ? r / t : 0;
}
BENCHMARK(BM_StartRequestAfterARest)
    ->Arg(10)
    ->Arg(200)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
