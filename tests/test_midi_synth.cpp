// The MIDI export played by a General MIDI synthesizer nobody here wrote
// (Debian's fluidsynth with the FluidR3 General MIDI sound font): every
// note starts where the render's does, after the synthesizer's own
// constant delay.
#include "files/song_file.hpp"
#include "song/pitch.hpp"
#include "support/audio_analysis.hpp"
#include "support/testing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using files::Pair;
using testing_support::ScratchDir;
using testing_support::write_file;

// Where sound starts after a quiet stretch: the loudest sample of the last
// 5 ms, each millisecond; a start where it passes three tenths of the
// loudest after at least 10 ms below a tenth.
std::vector<double> onsets_ms(const audio::Wav &w) {
    const size_t frame = w.rate / 1000, frames = w.samples.size() / w.channels / frame;
    std::vector<int> peak(frames, 0);
    for (size_t f = 0; f < frames; ++f)
        for (size_t i = f * frame; i < (f + 1) * frame; ++i)
            for (size_t c = 0; c < w.channels; ++c)
                peak[f] =
                    std::max(peak[f], std::abs(static_cast<int>(w.samples[i * w.channels + c])));
    std::vector<int> env(frames, 0);
    for (size_t f = 0; f < frames; ++f)
        for (size_t g = f >= 4 ? f - 4 : 0; g <= f; ++g) env[f] = std::max(env[f], peak[g]);
    int loudest = *std::max_element(env.begin(), env.end());
    std::vector<double> out;
    int quiet = 10;
    for (size_t f = 0; f < frames; ++f) {
        if (env[f] * 10 < loudest) {
            ++quiet;
        } else if (env[f] * 10 >= loudest * 3) {
            if (quiet >= 10) out.push_back(static_cast<double>(f));
            quiet = 0;
        }
    }
    return out;
}

audio::Wav wav_of(const std::string &path) {
    audio::Wav w;
    EXPECT_TRUE(audio::parse_wav(audio::file_text(path), w)) << path;
    return w;
}

TEST(MidiInASynthesizer, EveryOnsetIsTheRendersWithin10ms) {
    ScratchDir dir;
    // About 90 seconds at speed 32: tones of 6 cells over two octaves, each
    // after a rest of 4, so that every one starts out of silence; one long
    // note and one long rest among them.
    std::vector<Pair> pairs;
    const int16_t d = 312;
    for (int i = 0; i < 280; ++i) {
        int16_t f = song::note_freqs[36 + (i * 5) % 24];
        pairs.push_back({0, static_cast<int16_t>(i == 100 ? 28080 : 4 * d)});
        pairs.push_back({f, static_cast<int16_t>(i == 200 ? 28080 : 6 * d)});
    }
    write_file("TUNE.ZMB", files::song_file_bytes({0, 3, 5, 0, 32}, pairs));
    std::string errors;
    ASSERT_EQ(audio::run_render("TUNE.ZMB", "render.wav", errors), 0) << errors;
    const std::string zimbral = ZIMBRAL_BINARY;
    ASSERT_EQ(std::system((zimbral + " --export midi TUNE tune.mid").c_str()), 0);
    // No reverb or chorus, to hear where notes start.
    ASSERT_EQ(std::system("fluidsynth -ni -g 1 -r 48000 -R 0 -C 0 -F synth.wav "
                          "/usr/share/sounds/sf2/FluidR3_GM.sf2 tune.mid > fluidsynth.txt 2>&1"),
              0);
    std::vector<double> want = onsets_ms(wav_of("render.wav"));
    std::vector<double> got = onsets_ms(wav_of("synth.wav"));
    ASSERT_EQ(want.size(), 280u);
    ASSERT_EQ(got.size(), want.size());
    // The synthesizer's delay: the middle of the differences.
    std::vector<double> lag;
    for (size_t i = 0; i < want.size(); ++i) lag.push_back(got[i] - want[i]);
    std::vector<double> sorted = lag;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    double constant = sorted[sorted.size() / 2];
    EXPECT_LT(std::fabs(constant), 50);
    double worst = 0;
    for (size_t i = 0; i < lag.size(); ++i) {
        ASSERT_LE(std::fabs(lag[i] - constant), 10) << "onset " << i << " at " << want[i] << " ms";
        worst = std::max(worst, std::fabs(lag[i] - constant));
    }
    RecordProperty("synth_delay_ms", std::to_string(constant));
    RecordProperty("worst_onset_ms", std::to_string(worst));
    // The last onset is past 85 s: a clock 0.27 % off would be 230 ms out.
    EXPECT_GT(want.back(), 85000);
}

} // namespace
