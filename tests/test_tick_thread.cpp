// The fast clock against a real tick thread: install, run, restore, with the
// program and the interrupt on two threads (clean under ThreadSanitizer).
#include "host/tick_thread.hpp"
#include "pc/bios.hpp"
#include "pc/cpu.hpp"
#include "pc/host.hpp"
#include "pc/interrupts.hpp"
#include "pc/machine.hpp"
#include "pc/pit.hpp"
#include "pc/speaker.hpp"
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

namespace {

// Virtual time for the tick source's catch-up: a clock the test sets, and
// the speaker's changes as the sink hears them.
class SetClock final : public pc::Host, public pc::speaker::Sink {
  public:
    uint64_t now_ns() override { return now; }
    void wait(uint64_t until_ns, bool) override { now = std::max(now, until_ns); }
    void poll() override {}
    void speaker_changed(uint64_t clocks, uint32_t divisor) override {
        changes.push_back({clocks, divisor});
    }
    uint64_t now = 0;
    std::vector<std::pair<uint64_t, uint32_t>> changes;
};

// After ten minutes at rest the program asks for a song (as P does: a stop,
// then the start, at one moment) and the tick source wakes late: the ticks
// before the request come as one batch, and the player starts the first
// note on the first tick after it, then plays it tick by tick.
TEST(TickThread, AStartRequestMetByALateCatchUpIsHeardOnTheNextTick) {
    constexpr uint64_t behind_ns = 2000000; // the source's own lag behind the wall
    struct Case {
        uint64_t late_ns; // from the request to the catch-up
        bool stop_first;
    };
    for (Case c : {Case{2500000, false}, Case{20000000, true}, Case{200000000, false},
                   Case{200000000, true}}) {
        SCOPED_TRACE(c.late_ns);
        SCOPED_TRACE(c.stop_first);
        SetClock h;
        pc::set_host(&h);
        pc::power_on(0);
        pc::speaker::set_sink(&h);
        playback::reset_clock_state();
        playback::reset_player_state();
        std::vector<uint8_t> mem(playback::file_mem_bytes, 0);
        playback::file_mem = mem.data();
        // 500 Hz for 300 ticks, then the end.
        playback::set_stream_word(mem.data(), 0, 500);
        playback::set_stream_word(mem.data(), 1, 300);
        playback::set_stream_word(mem.data(), 2, playback::end_freq);
        pc::bios::set_tick_count(0);
        playback::install_new_clock(playback::play_song); // the first tick at 119

        uint32_t token = pc::cpu::rest_token();
        pc::cpu::begin_rest();
        h.now = 600ull * 1000000000;
        uint64_t asked_at = pc::ns_to_clocks(h.now);
        if (c.stop_first) playback::play_state = playback::stop_requested;
        playback::play_state = playback::start_requested;
        h.now += c.late_ns;
        ASSERT_NE(pc::cpu::rest_token(), token) << "the request woke the source";
        uint64_t asked = pc::cpu::take_wake_time();
        EXPECT_EQ(asked, asked_at);
        EXPECT_EQ(pc::cpu::take_wake_time(), pc::forever) << "taken once";
        uint64_t until = pc::ns_to_clocks(h.now - behind_ns);
        ASSERT_TRUE(host::catch_up_rest(until, asked, host::player_unheard));
        pc::cpu::serve_rest(pc::cpu::rest_token());
        pc::cpu::end_rest();

        uint64_t first_after = (asked_at / 119 + 1) * 119;
        ASSERT_FALSE(h.changes.empty()) << "nothing sounded";
        EXPECT_EQ(h.changes[0].first, first_after);
        EXPECT_EQ(h.changes[0].second, pc::pit_hz / 500);
        // Every tick owed is counted, and the BIOS's ticks chained from them.
        EXPECT_EQ(playback::ticks.load(), until / 119);
        EXPECT_EQ(pc::bios::tick_count(), until / 119 / 551);
        // The note's 300 ticks were each heard: it ends on its 300th.
        if (until >= first_after + 300 * 119) {
            ASSERT_EQ(h.changes.size(), 2u);
            EXPECT_EQ(h.changes[1], std::make_pair(first_after + 299 * 119, 0u));
            EXPECT_EQ(playback::play_state, playback::idle);
        } else {
            EXPECT_EQ(h.changes.size(), 1u);
            EXPECT_EQ(playback::play_state, playback::playing);
        }
        playback::play_state = playback::stop_requested;
        playback::restore_clock();
        playback::file_mem = nullptr;
        pc::speaker::set_sink(nullptr);
        pc::set_host(nullptr);
    }
    playback::reset_clock_state();
    playback::reset_player_state();
}

// A look after cli wakes the source too, and hears nothing: everything owed
// comes as one batch.
TEST(TickThread, ALookAfterCliIsCaughtUpInOneBatch) {
    SetClock h;
    pc::set_host(&h);
    pc::power_on(0);
    pc::speaker::set_sink(&h);
    playback::reset_clock_state();
    playback::reset_player_state();
    playback::install_new_clock(playback::play_song);
    pc::cpu::begin_rest();
    h.now = 600ull * 1000000000;
    uint64_t asked = pc::ns_to_clocks(h.now);
    pc::cpu::wake_interrupts(false); // what cli does before it waits
    EXPECT_EQ(pc::cpu::take_wake_time(), asked);
    h.now += 50000000;
    uint64_t until = pc::ns_to_clocks(h.now);
    ASSERT_TRUE(host::catch_up_rest(until, asked, host::player_unheard));
    pc::cpu::end_rest();
    EXPECT_EQ(playback::ticks.load(), until / 119);
    EXPECT_TRUE(h.changes.empty());
    playback::restore_clock();
    pc::speaker::set_sink(nullptr);
    pc::set_host(nullptr);
    playback::reset_clock_state();
}

} // namespace
