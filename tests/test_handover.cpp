// The hand-over between the program and the player on a real interrupt
// thread: start, stop and rewrite the stream as fast as the program can,
// and listen for a tone that does not belong to the stream it was started
// on. And the tick path, which must not allocate.
#include "host/tick_thread.hpp"
#include "pc/conio.hpp"
#include "pc/cpu.hpp"
#include "pc/host.hpp"
#include "pc/machine.hpp"
#include "pc/pit.hpp"
#include "pc/speaker.hpp"
#include "playback/clock.hpp"
#include "playback/note_stream.hpp"
#include "playback/player.hpp"
#include "support/testing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "support/counting_new.hpp"

namespace {

#ifdef ZIMBRAL_NO_COUNTING_NEW // ThreadSanitizer
constexpr int cycles = 100000; // a tick takes ThreadSanitizer some 30 times longer
#else
constexpr int cycles = 1000000;
#endif

// Stream number g: six tones whose pitches belong to it alone among the 31
// streams either side of it, each lasting a number of ticks derived from its
// pitch.
constexpr int tones_per_stream = 6;
constexpr uint32_t distinct_streams = 32;
int16_t tone_freq(uint32_t g, int i) {
    return static_cast<int16_t>(200 + 20 * ((g % distinct_streams) * tones_per_stream + i));
}
int16_t tone_ticks(int16_t f) {
    return static_cast<int16_t>(2 + (f / 20) % 3);
}
uint32_t divisor_of(int16_t f) {
    return static_cast<uint32_t>(pc::pit_hz / static_cast<uint64_t>(f));
}
void write_stream(uint8_t *mem, uint32_t g) {
    int32_t w = 0;
    for (int i = 0; i < tones_per_stream; ++i) {
        int16_t f = tone_freq(g, i);
        playback::set_stream_word(mem, w++, f);
        playback::set_stream_word(mem, w++, tone_ticks(f));
    }
    playback::set_stream_word(mem, w++, playback::end_freq);
    playback::set_stream_word(mem, w++, 0);
}

// Hears every speaker change on the interrupt thread. Within one stream the
// tones must come in the stream's order, from its first, and none may last
// longer than its pair says; a tone of any other stream is a fault.
class CheckingSink final : public pc::speaker::Sink {
  public:
    std::atomic<uint32_t> stream{0}; // set by the program before each start
    std::atomic<uint64_t> tones{0}, deep{0}, faults{0};

    void speaker_changed(uint64_t clocks, uint32_t divisor) override {
        if (sounding_ != 0 && (clocks - on_at_) / 119 > allowed_) faults.fetch_add(1);
        sounding_ = divisor;
        on_at_ = clocks;
        if (divisor == 0) return;
        tones.fetch_add(1, std::memory_order_relaxed);
        uint32_t g = stream.load(std::memory_order_acquire);
        if (g != heard_stream_) {
            heard_stream_ = g;
            next_ = 0;
        }
        if (next_ >= tones_per_stream || divisor != divisor_of(tone_freq(g, next_))) {
            faults.fetch_add(1);
            allowed_ = 0;
            return;
        }
        allowed_ = static_cast<uint64_t>(tone_ticks(tone_freq(g, next_)));
        if (++next_ >= 3) deep.fetch_add(1, std::memory_order_relaxed);
    }

  private:
    // Touched on the interrupt thread only.
    uint32_t sounding_ = 0, heard_stream_ = ~0u;
    int next_ = 0;
    uint64_t on_at_ = 0, allowed_ = 0;
};

void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
}

class SteadyHost final : public pc::Host {
  public:
    uint64_t now_ns() override { return host::steady_now_ns(); }
    void wait(uint64_t until_ns, bool) override {
        while (now_ns() < until_ns) std::this_thread::yield();
    }
    void poll() override {}
};

TEST(Handover, NoTornStreamIsEverHeardOverAMillionRestarts) {
    // The sink tells the streams apart by their pitches.
    std::vector<uint32_t> divisors;
    for (uint32_t s = 0; s < distinct_streams; ++s)
        for (int i = 0; i < tones_per_stream; ++i) divisors.push_back(divisor_of(tone_freq(s, i)));
    std::sort(divisors.begin(), divisors.end());
    ASSERT_EQ(std::adjacent_find(divisors.begin(), divisors.end()), divisors.end());

    SteadyHost h;
    CheckingSink sink;
    pc::set_host(&h);
    pc::power_on(pc::ns_to_clocks(h.now_ns()));
    pc::speaker::set_sink(&sink);
    playback::reset_clock_state();
    playback::reset_player_state();
    std::vector<uint8_t> buffer(playback::file_mem_bytes);
    playback::file_mem = buffer.data();

    // The interrupt as fast as it will go: one fast tick per round, on a
    // clock that runs ahead of the wall.
    std::atomic<bool> running{true};
    std::thread interrupts([&] {
        uint64_t clocks = pc::ns_to_clocks(host::steady_now_ns());
        while (running.load(std::memory_order_relaxed)) {
            clocks += playback::fast_divisor;
            pc::pit::run_until(clocks);
            // A breath between ticks, in which the program's stores can land.
            for (int i = 0; i < 3; ++i) pause();
        }
    });
    playback::install_new_clock(playback::play_song);

    uint32_t g = 0;
    write_stream(playback::file_mem, g);
    for (int cycle = 0; cycle < cycles; ++cycle) {
        playback::play_state = playback::start_requested;
        // Let anything from no tick to a dozen come in while it plays. The
        // stop then often lands while the last of them is still running.
        // (With a tick in nearly every cycle, the tone still sounding at a
        // restart is one of the last few streams', never the new stream's
        // first: a restart onto the very tone already sounding would make no
        // change the sink could hear.)
        uint32_t until = playback::ticks.load(std::memory_order_relaxed) + cycle % 13;
        while (playback::ticks.load(std::memory_order_relaxed) < until) {
        }
        playback::play_state = playback::stop_requested;
        write_stream(playback::file_mem, ++g);
        sink.stream.store(g, std::memory_order_release);
    }

    running.store(false);
    interrupts.join();
    playback::restore_clock();
    pc::speaker::set_sink(nullptr);
    pc::set_host(nullptr);
    playback::file_mem = nullptr;

    EXPECT_EQ(sink.faults.load(), 0u);
    EXPECT_GT(playback::ticks.load(), static_cast<uint32_t>(cycles));
    EXPECT_GT(sink.tones.load(), static_cast<uint64_t>(cycles / 10)) << "the player was heard";
    EXPECT_GT(sink.deep.load(), static_cast<uint64_t>(cycles / 1000)) << "streams were followed";
    playback::reset_clock_state();
    playback::reset_player_state();
}

// Counts changes without allocating (the headless recorder keeps a log).
class CountingSink final : public pc::speaker::Sink {
  public:
    uint64_t changes = 0;
    void speaker_changed(uint64_t, uint32_t) override { ++changes; }
};

TEST(TickPath, PlayingAllocatesNothing) {
    if (!testing_support::counting_new_available)
        GTEST_SKIP() << "operator new belongs to ThreadSanitizer here";
    using testing_support::counted_allocations;
    testing_support::count_allocation_when = [] { return pc::cpu::in_interrupt(); };
    // The counter sees an allocation made inside a handler.
    uint64_t before = counted_allocations.load();
    ASSERT_TRUE(pc::cpu::begin_interrupt());
    delete new int(1);
    pc::cpu::end_interrupt();
    ASSERT_EQ(counted_allocations.load(), before + 1);

    host::Headless m;
    CountingSink sink;
    pc::speaker::set_sink(&sink);
    playback::reset_clock_state();
    playback::reset_player_state();
    std::vector<uint8_t> buffer(playback::file_mem_bytes);
    playback::file_mem = buffer.data();
    m.end_at(60000);
    before = counted_allocations.load();
    int status = m.run([&] {
        playback::install_new_clock(playback::play_song);
        playback::alert_user();
        pc::conio::delay(400);
        int32_t w = 0;
        for (int i = 0; i < 2000; ++i) {
            playback::set_stream_word(buffer.data(), w++,
                                      static_cast<int16_t>(i % 3 ? 300 + i % 40 * 20 : 0));
            playback::set_stream_word(buffer.data(), w++, 7);
        }
        playback::set_stream_word(buffer.data(), w++, playback::end_freq);
        playback::set_stream_word(buffer.data(), w++, 0);
        playback::play_state = playback::start_requested;
        pc::conio::delay(1000);
        playback::play_state = playback::stop_requested;
        pc::conio::delay(500);
        // A loop, started over at its end a hundred times, and its position
        // published on every tick.
        const int16_t loop[] = {440, 30, 0, 20, playback::end_freq, 0};
        for (int i = 0; i < 6; ++i) playback::set_stream_word(buffer.data(), i, loop[i]);
        playback::start_song(true);
        pc::conio::delay(500);
        playback::play_state = playback::stop_requested;
        pc::conio::delay(100);
        playback::restore_clock();
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(counted_allocations.load(), before);
    EXPECT_GT(sink.changes, 1000u);
    EXPECT_GT(playback::ticks.load(), 19000u);
    pc::speaker::set_sink(&m);
    playback::reset_clock_state();
    playback::reset_player_state();
    playback::file_mem = nullptr;
}

} // namespace
