// The fast clock in virtual time: the callback on every fast tick, the BIOS
// service chained every 551st, the re-entry guard, and the day clock put
// right at restore.
#include "pc/bios.hpp"
#include "pc/conio.hpp"
#include "pc/interrupts.hpp"
#include "pc/memory.hpp"
#include "pc/pit.hpp"
#include "pc/ports.hpp"
#include "playback/clock.hpp"
#include "playback/player.hpp"
#include "support/testing.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t base = 1000; // the BIOS count at install

// What the callbacks saw, tick by tick.
std::vector<uint32_t> bios_seen;
int calls = 0, other_calls = 0, depth = 0, max_depth = 0;

void record() {
    ++calls;
    bios_seen.push_back(pc::bios::tick_count());
}
void other() {
    ++other_calls;
}
// Runs "longer than a tick": on its first call two more ticks come in while
// it is still running.
void slow() {
    ++depth;
    if (depth > max_depth) max_depth = depth;
    ++calls;
    if (calls == 1) {
        playback::new_timer();
        playback::new_timer();
    }
    bios_seen.push_back(pc::bios::tick_count());
    --depth;
}

struct Clock : ::testing::Test {
    host::Headless m;
    void SetUp() override {
        playback::reset_clock_state();
        playback::reset_player_state();
        bios_seen.clear();
        bios_seen.reserve(8000);
        calls = other_calls = depth = max_depth = 0;
        pc::bios::set_tick_count(base);
        m.end_at(60000);
    }
    void TearDown() override { playback::reset_clock_state(); }

    // Lets virtual time pass until exactly `n` fast ticks have been counted
    // since install (installed at the current time).
    void run_ticks(uint32_t n) {
        uint64_t first = pc::pit::next_irq_time() - playback::ticks * uint64_t{119};
        uint64_t due = first + (uint64_t{n} - 1) * 119;
        m.wait(pc::clocks_to_ns(due), false);
    }
};

TEST_F(Clock, ChainsTheBiosOnEvery551stTick) {
    m.run([&] {
        playback::install_new_clock(record);
        EXPECT_EQ(pc::pit::channel0_divisor(), 119u);
        EXPECT_EQ(pc::getvect(8), &playback::new_timer);
        run_ticks(2300);
    });
    ASSERT_EQ(playback::ticks, 2300u);
    ASSERT_EQ(calls, 2300);
    for (uint32_t t = 1; t <= 2300; ++t)
        ASSERT_EQ(bios_seen[t - 1], base + t / 551) << "tick " << t;
}

TEST_F(Clock, RestoreAddsTheElapsedBiosTicks) {
    struct Case {
        uint32_t fast_ticks, added;
    } cases[] = {{5513, 10}, {550, 0}, {551, 1}};
    for (const Case &c : cases) {
        SetUp();
        m.run([&] {
            playback::install_new_clock(record);
            run_ticks(c.fast_ticks);
            // The computed count replaces whatever the counter holds.
            pc::bios::set_tick_count(77);
            playback::restore_clock();
        });
        EXPECT_EQ(playback::end_time - playback::begin_time, c.fast_ticks);
        EXPECT_EQ(pc::bios::tick_count(), base + c.added) << c.fast_ticks;
        EXPECT_EQ(pc::pit::channel0_divisor(), 65536u);
        EXPECT_EQ(pc::getvect(8), &pc::bios::timer_service);
        EXPECT_EQ(playback::clock_installed, 1) << "restore leaves it installed";
    }
    // Back at the BIOS rate, nothing more is called.
    int before = calls;
    m.run([] { pc::conio::delay(100); });
    EXPECT_EQ(calls, before);
}

TEST_F(Clock, ATickDuringTheCallbackCountsButDoesNotCallIt) {
    m.run([&] {
        playback::install_new_clock(slow);
        run_ticks(1000);
    });
    EXPECT_EQ(max_depth, 1);
    EXPECT_EQ(calls, 1000) << "one call a timer interrupt, none for the nested ticks";
    EXPECT_EQ(playback::ticks, 1002u) << "the nested ticks were counted";
    EXPECT_EQ(playback::timer_busy, 0);
    // The nested ticks counted towards the chain as well: the BIOS tick came
    // on the 551st tick, the callback's 549th call.
    EXPECT_EQ(bios_seen[547], base);
    EXPECT_EQ(bios_seen[548], base + 1);
}

TEST_F(Clock, ASecondInstallChangesNothing) {
    m.run([&] {
        playback::install_new_clock(record);
        run_ticks(1000);
        pc::outportb(0x43, 0x36); // a different rate, to see install leave it be
        pc::outportb(0x40, 0x00);
        pc::outportb(0x40, 0x01);
        pc::bios::set_tick_count(5000);
        playback::install_new_clock(other);
        EXPECT_EQ(pc::pit::channel0_divisor(), 256u);
        EXPECT_EQ(pc::getvect(8), &playback::new_timer);
        EXPECT_EQ(playback::old_timer, &pc::bios::timer_service);
        pc::conio::delay(20);
        playback::restore_clock();
    });
    EXPECT_EQ(other_calls, 0);
    EXPECT_EQ(static_cast<uint32_t>(calls), playback::end_time);
    EXPECT_GT(playback::end_time, 1000u) << "the count was not restarted";
    EXPECT_EQ(pc::bios::tick_count(), base + playback::end_time / 551);
}

TEST_F(Clock, MidnightDuringTheFastClockIsNotCarriedOver) {
    uint8_t *flag = pc::mem::far_ptr(pc::mem::bios_segment, pc::bios::midnight_offset);
    const uint8_t before[4] = {0x00, 0x12, 0x34, 0x56};
    std::memcpy(flag, before, 4);
    const uint32_t late = pc::bios::ticks_per_day - 3;
    pc::bios::set_tick_count(late);
    m.run([&] {
        playback::install_new_clock(record);
        run_ticks(551 * 5);
        EXPECT_EQ(pc::bios::midnight_flag(), 1);
        EXPECT_EQ(pc::bios::tick_count(), 2u);
        playback::restore_clock();
    });
    EXPECT_EQ(std::memcmp(flag, before, 4), 0);
    EXPECT_EQ(pc::bios::tick_count(), late + 5);
}

} // namespace
