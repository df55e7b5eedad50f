// `zimbral --render SONG OUT.wav`, run as a user runs it: where the tones
// of a song start and what they sound like, how clean the square is, and
// what bad input gets.
#include "host/sound/synth.hpp"
#include "support/audio_analysis.hpp"
#include "support/testing.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <sys/stat.h>

namespace {

using testing_support::ScratchDir;
using testing_support::write_file;

constexpr double rate = 48000;
constexpr double pit = 1193182;
constexpr double delay = host::Synth::delay; // the step kernel's fixed delay, in samples
constexpr double half_level = 0.1 * 32767;   // half the square's amplitude
// After a tone, what the DC leak has still to let go of: a slow fade of at
// most about 1/64 of the square's level at 1000 Hz.
constexpr int quiet = 160;

// Where the change made by tick k (tick 1 comes 119 clocks after the clock
// is installed at time 0) is heard: the middle of its step.
double heard_at(int tick) {
    return tick * 119 * rate / pit + delay;
}

audio::Wav render(const audio::Pairs &pairs) {
    write_file("song.zmb", audio::song_file(pairs));
    std::string errors;
    EXPECT_EQ(audio::run_render("song.zmb", "out.wav", errors), 0) << errors;
    audio::Wav w;
    EXPECT_TRUE(audio::parse_wav(audio::file_text("out.wav"), w));
    EXPECT_EQ(w.rate, 48000u);
    EXPECT_EQ(w.channels, 1);
    EXPECT_EQ(w.bits, 16);
    return w;
}

// The fractional sample at which the signal first rises through half the
// square's level at or after `from`.
double rise_after(const std::vector<int16_t> &s, size_t from) {
    for (size_t i = std::max<size_t>(from, 1); i < s.size(); ++i)
        if (s[i] >= half_level && s[i - 1] < half_level)
            return static_cast<double>(i - 1) + (half_level - s[i - 1]) / (s[i] - s[i - 1]);
    return -1;
}

TEST(Render, TonesStartWhereTheTicksPutThemAtTheirPitch) {
    ScratchDir dir;
    // A rest, 1000 Hz, a rest, 2000 Hz. The first pair lasts a tick less
    // than its count: the rest from tick 1, the first tone from tick 1000 to
    // 3000, the second from 3500 to 5000; the player is idle at tick 5001.
    audio::Wav w = render({{0, 1000}, {1000, 2000}, {0, 500}, {2000, 1500}});
    const auto &s = w.samples;
    struct Segment {
        int on, off;
        double divisor;
    } segments[] = {{1000, 3000, 1193}, {3500, 5000, 596}};
    double previous_off = 0;
    for (const Segment &seg : segments) {
        double on = heard_at(seg.on), off = heard_at(seg.off);
        double rise = rise_after(s, static_cast<size_t>(previous_off));
        EXPECT_NEAR(rise, on, 0.5) << "tone of tick " << seg.on;
        // Silence before it (once the previous step has rung out).
        for (size_t i = static_cast<size_t>(previous_off + delay + 2); i < on - delay - 2; ++i)
            ASSERT_LT(std::abs(s[i]), quiet) << "sample " << i;
        double hz =
            audio::fundamental(s, static_cast<size_t>(on + delay),
                               static_cast<size_t>(off - on - 2 * delay), rate, pit / seg.divisor);
        EXPECT_LT(std::abs(audio::cents(hz, pit / seg.divisor)), 1.0) << hz << " Hz";
        // The tone is loud up to its end and only there.
        size_t last_loud = 0;
        for (size_t i = static_cast<size_t>(on); i < s.size(); ++i)
            if (std::abs(s[i]) >= half_level)
                last_loud = i;
            else if (i > off + delay)
                break;
        EXPECT_NEAR(static_cast<double>(last_loud), off, 2.0) << "tone of tick " << seg.on;
        previous_off = off;
    }
    // The render ends with the player: at tick 5001 and one step later.
    EXPECT_NEAR(static_cast<double>(s.size()), heard_at(5001) + delay + 2, 2.0);
    EXPECT_LT(std::abs(s.back()), quiet);
}

// A held tone's fundamental and its worst aliased partial anywhere up to the
// Nyquist limit, from 2^16 samples in its middle under a Blackman-Harris
// window (the true odd harmonics masked).
TEST(Render, HeldTonesArePureSquaresWithoutAliases) {
    ScratchDir dir;
    struct Case {
        int16_t word; // the stream's frequency word
        double divisor;
    } cases[] = {{440, 2711}, {4000, 298}, {10000, 119}};
    for (const Case &c : cases) {
        audio::Wav w = render({{c.word, 30000}});
        ASSERT_GT(w.samples.size(), 65536u + 48000u);
        size_t first = (w.samples.size() - 65536) / 2;
        auto db = audio::spectrum_db(w.samples, first, 65536, 65536);
        double expected = pit / c.divisor;
        audio::ToneMeasure m = audio::measure_tone(db, rate, expected);
        double error = audio::cents(m.fundamental_hz, expected);
        std::cout << "divisor " << c.divisor << ": fundamental " << m.fundamental_hz << " Hz ("
                  << error << " cents off " << expected << " Hz), worst alias " << m.worst_alias_db
                  << " dB at " << m.worst_alias_hz << " Hz\n";
        EXPECT_LT(std::abs(error), 1.0);
        EXPECT_LT(m.worst_alias_db, -90.0);
    }
}

TEST(Render, EndsWithThePlayerWhateverTheStream) {
    ScratchDir dir;
    // A song with nothing in it: the player is idle on its first tick.
    audio::Wav empty = render({});
    EXPECT_LT(empty.samples.size(), 64u);
    for (int16_t v : empty.samples) EXPECT_EQ(v, 0);

    // A file cut off behind its first pair, without end pairs: the stream
    // still ends where the file does (all of it but its last byte is read).
    std::vector<uint8_t> cut = audio::song_file({{440, 2000}, {880, 2000}});
    cut.resize(53 + 5);
    write_file("cut.zmb", cut);
    std::string errors;
    ASSERT_EQ(audio::run_render("cut.zmb", "cut.wav", errors), 0) << errors;
    audio::Wav w;
    ASSERT_TRUE(audio::parse_wav(audio::file_text("cut.wav"), w));
    // 440 Hz for 1999 ticks, silent on tick 2000, idle on 2001.
    EXPECT_NEAR(static_cast<double>(w.samples.size()), heard_at(2001) + delay + 2, 2.0);
}

TEST(Render, BadInputIsRefusedWithAMessage) {
    ScratchDir dir;
    write_file("text.zmb", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'});
    std::vector<uint8_t> header_only = audio::song_file({});
    header_only.resize(45); // the signature and part of the settings
    write_file("short.zmb", header_only);
    write_file("good.zmb", audio::song_file({{440, 100}}));
    mkdir("folder.zmb", 0755);
    mkfifo("fifo.zmb", 0644);
    struct Case {
        const char *song, *wav, *message;
    } cases[] = {
        {"missing.zmb", "a.wav", "cannot open missing.zmb"},
        {"text.zmb", "b.wav", "text.zmb is not a song file"},
        {"short.zmb", "c.wav", "short.zmb is not a song file"},
        // Only a regular file is opened as a song, and a FIFO never blocks.
        {"folder.zmb", "d.wav", "cannot open folder.zmb: not a regular file"},
        {"fifo.zmb", "f.wav", "cannot open fifo.zmb: not a regular file"},
        {"good.zmb", "no/such/dir/e.wav", "cannot write no/such/dir/e.wav"},
    };
    for (const Case &c : cases) {
        std::string errors;
        EXPECT_EQ(audio::run_render(c.song, c.wav, errors), 1) << c.song;
        EXPECT_NE(errors.find(std::string("zimbral: ") + c.message), std::string::npos) << errors;
        struct stat st;
        EXPECT_NE(stat(c.wav, &st), 0) << c.wav << " was written";
    }
}

} // namespace
