// The fast clock against a real tick thread: install, run, restore, with the
// program and the interrupt on two threads (clean under ThreadSanitizer).
#include "host/tick_thread.hpp"
#include "pc/bios.hpp"
#include "pc/cpu.hpp"
#include "pc/host.hpp"
#include "pc/interrupts.hpp"
#include "pc/machine.hpp"
#include "pc/pit.hpp"
#include "playback/clock.hpp"
#include "playback/note_stream.hpp"
#include "playback/player.hpp"

#include <gtest/gtest.h>

#include <atomic>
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

std::atomic<uint32_t> calls{0};
void count_call() {
    calls.fetch_add(1, std::memory_order_relaxed);
}

TEST(TickThread, FastClockRunsAndIsPutBackWhileTicksArrive) {
    SteadyHost h;
    pc::set_host(&h);
    pc::power_on(pc::ns_to_clocks(h.now_ns()));
    playback::reset_clock_state();
    calls = 0;
    pc::bios::set_tick_count(1000);
    uint32_t bios_after_restore = 0;
    {
        host::TickThread ticks(host::steady_now_ns);
        ticks.start();
        playback::install_new_clock(count_call);
        // Wait until some thousands of fast ticks have been counted.
        while (calls.load() < 3000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        playback::restore_clock();
        bios_after_restore = pc::bios::tick_count();
        uint32_t at_restore = calls.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(calls.load(), at_restore) << "no callback after the restore";
        ticks.stop();
    }
    EXPECT_EQ(pc::getvect(8), &pc::bios::timer_service);
    EXPECT_EQ(pc::pit::channel0_divisor(), 65536u);
    uint32_t elapsed = playback::end_time - playback::begin_time;
    EXPECT_GE(elapsed, 3000u);
    EXPECT_EQ(bios_after_restore, 1000 + elapsed / 551);
    pc::set_host(nullptr);
}

// While the player is idle the thread sleeps; the program looking after cli
// finds every tick and every chained BIOS tick there, as if they had run one
// by one, and a start request wakes the player within a batch.
TEST(TickThread, RestsWhileThePlayerIsIdleAndOwesNoTick) {
    SteadyHost h;
    pc::set_host(&h);
    pc::power_on(pc::ns_to_clocks(h.now_ns()));
    playback::reset_clock_state();
    playback::reset_player_state();
    std::vector<uint8_t> mem(playback::file_mem_bytes, 0);
    playback::file_mem = mem.data();
    // 500 Hz for 300 ticks, then the end.
    playback::set_stream_word(mem.data(), 0, 500);
    playback::set_stream_word(mem.data(), 1, 300);
    playback::set_stream_word(mem.data(), 2, playback::end_freq);
    pc::bios::set_tick_count(7);
    {
        host::TickThread ticks(host::steady_now_ns, 10000000, host::player_unheard);
        ticks.start();
        playback::install_new_clock(playback::play_song);
        uint32_t seen_before = 0;
        uint64_t last_before = 0;
        for (int round = 0; round < 3; ++round) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            uint64_t asked = pc::ns_to_clocks(h.now_ns());
            pc::cpu::disable();
            uint64_t due = pc::ns_to_clocks(h.now_ns());
            uint32_t seen = playback::ticks.load();
            uint64_t last = pc::pit::irq_time();
            pc::cpu::enable();
            // Up to the last tick due 2 ms ago: nothing missing, nothing twice.
            if (round > 0) {
                EXPECT_EQ(seen - seen_before, (last - last_before) / playback::fast_divisor)
                    << round;
            }
            seen_before = seen;
            last_before = last;
            EXPECT_LE(last, due);
            EXPECT_GE(last + pc::ns_to_clocks(2000000) + playback::fast_divisor, asked) << round;
        }
        playback::play_state = playback::start_requested;
        for (int i = 0; i < 500 && playback::play_state != playback::idle; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(playback::play_state, playback::idle) << "the song played to its end";
        playback::restore_clock();
        ticks.stop();
    }
    uint32_t elapsed = playback::end_time - playback::begin_time;
    EXPECT_GE(elapsed, 4000u);
    EXPECT_EQ(pc::bios::tick_count(), 7 + elapsed / 551);
    playback::file_mem = nullptr;
    pc::set_host(nullptr);
}

TEST(TickThread, ThePlayersPositionIsReadWhileItLoopsAndIsStartedAndStopped) {
    SteadyHost h;
    pc::set_host(&h);
    pc::power_on(pc::ns_to_clocks(h.now_ns()));
    playback::reset_clock_state();
    playback::reset_player_state();
    std::vector<uint8_t> buffer(playback::file_mem_bytes);
    playback::file_mem = buffer.data();
    const int16_t stream[] = {440, 7, 0, 5, 660, 3, 4, 0};
    {
        host::TickThread ticks(host::steady_now_ns);
        ticks.start();
        playback::install_new_clock(playback::play_song);
        int seen_playing = 0;
        for (int round = 0; round < 20; ++round) {
            // The buffer is rewritten only after a stop, as the program does.
            playback::play_state = playback::stop_requested;
            for (int i = 0; i < 8; ++i) playback::set_stream_word(buffer.data(), i, stream[i]);
            playback::start_song(round % 2 == 0);
            for (int look = 0; look < 200; ++look) {
                playback::SongPosition p = playback::song_position();
                if (p.playing) {
                    ++seen_playing;
                    ASSERT_GE(p.pair, 0);
                    ASSERT_LE(p.pair, 3);
                    ASSERT_LE(p.ticks_left, stream[2 * p.pair + 1]);
                }
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        }
        EXPECT_GT(seen_playing, 0);
        playback::play_state = playback::stop_requested;
        playback::restore_clock();
        ticks.stop();
    }
    playback::file_mem = nullptr;
    playback::reset_player_state();
    pc::set_host(nullptr);
}

} // namespace
