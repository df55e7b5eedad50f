// The speaker's synthesiser, and the live timeline that feeds it from an
// audio device: samples that do not depend on how they are asked for,
// silence above the Nyquist limit, one clean step on and off, late and
// overtaken changes, and the program's own tone among the player's.
#include "host/sound/live_speaker.hpp"
#include "host/sound/synth.hpp"
#include "host/sound/synth_kernel.hpp"
#include "pc/conio.hpp"
#include "pc/host.hpp"
#include "pc/machine.hpp"
#include "pc/speaker.hpp"
#include "playback/clock.hpp"
#include "playback/note_stream.hpp"
#include "playback/player.hpp"
#include "shell/startup.hpp"
#include "support/audio_analysis.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "support/counting_new.hpp"

// Allocations made while the audio device's callback runs on this thread.
namespace {
thread_local bool in_callback = false;
} // namespace

namespace {

using host::Synth;

constexpr double pit = 1193182;
uint64_t ms(double v) {
    return static_cast<uint64_t>(v * pit / 1000);
}
const int16_t step_half = static_cast<int16_t>(Synth::amplitude / 2 * 32767);

struct Change {
    uint64_t clocks;
    uint32_t divisor;
};

// Renders `total` samples in pieces of `chunk`, each piece's changes given
// just before it.
std::vector<int16_t> play(const std::vector<Change> &changes, size_t total, size_t chunk,
                          uint32_t rate = 48000) {
    Synth s(rate);
    std::vector<int16_t> out(total);
    size_t next = 0;
    while (s.samples() < total) {
        size_t n = std::min(chunk, total - static_cast<size_t>(s.samples()));
        uint64_t end = s.clocks_at(s.samples() + n);
        for (; next < changes.size() && changes[next].clocks <= end; ++next)
            s.speaker_changed(changes[next].clocks, changes[next].divisor);
        s.render(out.data() + s.samples(), n);
    }
    return out;
}

int peak(const std::vector<int16_t> &s, size_t from = 0, size_t to = SIZE_MAX) {
    int p = 0;
    for (size_t i = from; i < std::min(to, s.size()); ++i) p = std::max(p, std::abs(int{s[i]}));
    return p;
}

TEST(Synth, SamplesDoNotDependOnHowTheRenderIsSplit) {
    // A busy second: tones from 20 Hz to beyond Nyquist, rests, and the
    // off-and-on of two pairs joined in one tick.
    std::vector<Change> changes;
    uint64_t t = ms(3);
    for (int i = 0; i < 150; ++i) {
        uint32_t d = static_cast<uint32_t>(40 + (i * 7919) % 60000);
        changes.push_back({t, i % 9 == 0 ? 0 : d});
        if (i % 5 == 0) changes.push_back({t, d / 2 + 30});
        t += 119 * static_cast<uint64_t>(1 + (i * 31) % 97);
    }
    changes.push_back({t, 0});
    std::vector<int16_t> whole = play(changes, 60000, Synth::max_frames);
    EXPECT_GT(peak(whole), step_half);
    for (size_t chunk : {1, 7, 333, 512})
        EXPECT_EQ(play(changes, 60000, chunk), whole) << "in pieces of " << chunk;
}

TEST(Synth, TonesAboveTheNyquistLimitAreSilent) {
    struct Case {
        uint32_t rate, divisor;
        bool heard;
    } cases[] = {
        {48000, 1, false},    {48000, 49, false}, {48000, 50, true}, // 24350 / 23864 Hz
        {44100, 54, false},   {44100, 55, true},                     // 22096 / 21694 Hz
        {48000, 65535, true},
    };
    for (const Case &c : cases) {
        std::vector<int16_t> s = play({{ms(1), c.divisor}, {ms(60), 0}}, 4800, 512, c.rate);
        if (c.heard)
            EXPECT_GT(peak(s), 1000) << c.rate << " Hz, divisor " << c.divisor;
        else
            EXPECT_EQ(peak(s), 0) << c.rate << " Hz, divisor " << c.divisor;
    }
}

TEST(Synth, OnAndOffAreOneStepEachAtAComfortableLevel) {
    // 440 Hz from 10 ms to 500 ms.
    std::vector<int16_t> s = play({{ms(10), 2711}, {ms(500), 0}}, 48000, 512);
    double on = ms(10) * 48000.0 / pit + Synth::delay;
    double off = ms(500) * 48000.0 / pit + Synth::delay;
    EXPECT_EQ(peak(s, 0, static_cast<size_t>(on) - Synth::delay), 0) << "nothing before";
    // The step is centred on its time: half way up there.
    size_t i = static_cast<size_t>(on);
    EXPECT_LE(s[i], step_half);
    EXPECT_GE(s[i + 1], step_half);
    // A level that does not hurt: the square at a fifth of full scale, its
    // edges' ringing included.
    int p = peak(s);
    EXPECT_GT(p, 0.19 * 32767);
    EXPECT_LT(p, 0.25 * 32767);
    // No thump: the tone has no DC of its own, and after the off step only
    // a fade of the DC leak remains, well under 1 % of full scale.
    double sum = 0;
    for (size_t k = static_cast<size_t>(on + 100); k < off - 100; ++k) sum += s[k];
    EXPECT_LT(std::abs(sum / (off - on - 200)), 20.0);
    EXPECT_LT(peak(s, static_cast<size_t>(off) + Synth::delay + 2), 0.01 * 32767);
    EXPECT_LT(peak(s, s.size() - 100), 5);
}

TEST(Synth, ALateChangeSoundsAtOnceAndAnOvertakenOneIsDropped) {
    Synth s(48000);
    std::vector<int16_t> out(4096);
    s.render(out.data(), 1000);
    // A change for 1 ms comes after 1000 samples (20.8 ms) are out: it
    // sounds from the next sample on.
    s.speaker_changed(ms(1), 2711);
    s.render(out.data(), 100);
    EXPECT_LT(std::abs(out[Synth::delay - 1]), step_half);
    EXPECT_GE(out[Synth::delay + 1], step_half);
    // A change earlier than the one taken belongs to the time before it.
    s.speaker_changed(ms(0.5), 0);
    EXPECT_EQ(s.divisor(), 2711u);
    s.render(out.data(), 1000);
    EXPECT_GT(peak(out, 0, 1000), step_half);
}

// ---- The live timeline, with the audio device played by the test ----

class ManualClock final : public pc::Host {
  public:
    uint64_t now_ns() override { return ns; }
    void wait(uint64_t until_ns, bool) override { ns = std::max(ns, until_ns); }
    void poll() override {}
    uint64_t ns = 0;
};

struct Live : ::testing::Test {
    ManualClock clock;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(playback::file_mem_bytes);
    std::vector<int16_t> heard;
    uint64_t next_buffer_ns = 0;

    void SetUp() override {
        pc::set_host(&clock);
        pc::power_on(0);
        shell::reset_program();
        playback::file_mem = buffer.data();
    }
    void TearDown() override {
        pc::speaker::set_sink(nullptr);
        shell::reset_program();
        pc::set_host(nullptr);
    }
    // The device asks for 512 samples each time another 512 have played.
    void play_until(host::LiveSpeaker &live, double until_ms) {
        uint64_t until = static_cast<uint64_t>(until_ms * 1e6);
        int16_t chunk[512];
        while (next_buffer_ns <= until) {
            clock.ns = next_buffer_ns;
            in_callback = true;
            live.fill(chunk, 512);
            in_callback = false;
            heard.insert(heard.end(), chunk, chunk + 512);
            next_buffer_ns += 512 * 1000000000ull / 48000;
        }
        clock.ns = until;
    }
};

// The pitch preview: the program stores a stop request and at once sounds
// a tone of its own for 500 ms. The device takes the request up a buffer
// or more later; the tone must still sound from its time for its length,
// and end. The device's callback allocates nothing meanwhile.
TEST_F(Live, AStopTakenUpLateDoesNotCutTheToneStartedAfterIt) {
    host::LiveSpeaker live(48000, 512, [this] { return clock.ns; });
    pc::speaker::set_sink(&live);
    testing_support::count_allocation_when = [] { return in_callback; };
    const uint64_t allocations_before = testing_support::counted_allocations.load();
    clock.ns = 1000000000; // the device starts one second after power-on
    next_buffer_ns = clock.ns;
    playback::install_new_clock(playback::play_song);
    const uint64_t installed = pc::ns_to_clocks(clock.ns);
    int32_t i = 0;
    for (int16_t w : {440, 30000, 4, 0}) playback::set_stream_word(buffer.data(), i++, w);
    playback::play_state = playback::start_requested;

    play_until(live, 1300.3);
    playback::play_state = playback::stop_requested;
    pc::conio::sound(1000);
    const uint64_t tone_on = pc::ns_to_clocks(clock.ns);
    play_until(live, 1800.3);
    pc::conio::nosound();
    const uint64_t tone_off = pc::ns_to_clocks(clock.ns);
    play_until(live, 2200);
    playback::restore_clock();
    EXPECT_EQ(testing_support::counted_allocations.load(), allocations_before)
        << "the callback allocated";
    testing_support::count_allocation_when = nullptr;

    // Sample positions relative to the song's first tick (its 440 Hz tone
    // starts there), so that the device's lag does not matter.
    size_t song_on = 0;
    while (song_on < heard.size() && heard[song_on] < step_half) ++song_on;
    ASSERT_LT(song_on, heard.size());
    auto at = [&](uint64_t clocks) {
        return static_cast<double>(song_on) +
               static_cast<double>(clocks - (installed + 119)) * 48000 / pit;
    };
    size_t preview_on = static_cast<size_t>(at(tone_on)),
           preview_off = static_cast<size_t>(at(tone_off));
    ASSERT_LT(preview_off + 2000, heard.size());
    // 1000 Hz, loud, over the whole 500 ms; silence after it.
    EXPECT_GT(peak(heard, preview_on + 50, preview_on + 100), step_half);
    EXPECT_GT(peak(heard, preview_off - 100, preview_off - 50), step_half);
    double hz = audio::fundamental(heard, preview_on + 50, preview_off - preview_on - 100, 48000,
                                   pit / 1193);
    EXPECT_LT(std::abs(audio::cents(hz, pit / 1193)), 1.0) << hz;
    EXPECT_LT(peak(heard, preview_off + 100), 0.01 * 32767) << "the tone ended";
    // The song stopped before the preview began: the stop was taken up by a
    // tick due before the request (the device runs behind the wall clock).
    EXPECT_LT(peak(heard, preview_on - 960, preview_on - 50), 0.01 * 32767);
    EXPECT_GT(peak(heard, preview_on - 9600, preview_on - 8600), step_half) << "the song";
}

} // namespace

namespace {
// The table the build wrote is the kernel as it is made, to the bit.
TEST(SynthKernel, TheBuiltTableIsTheKernelAsMade) {
    auto made = std::make_unique<host::synth_kernel::Kernel>(host::synth_kernel::make_kernel());
    EXPECT_EQ(std::memcmp(made.get(), &host::synth_kernel::table, sizeof *made), 0);
}
} // namespace
