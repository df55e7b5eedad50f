// What the speaker's sound costs, per second of audio at 48,000 Hz: the
// synthesiser alone on a busy stretch and on its worst held tone, and the
// whole offline render of a busy minute (the fast clock and the player tick
// by tick, then the synthesiser). The "x_realtime" counter is seconds of
// audio made per second of CPU.
#include "host/sound/render.hpp"
#include "host/sound/synth.hpp"
#include "playback/note_stream.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr uint64_t pit = 1193182;

// A new note every 50 fast ticks (the compiler's cell at speed 200), over
// four octaves from 130 Hz, every seventh a rest: 12,000 pairs, a minute.
std::vector<uint8_t> busy_minute() {
    std::vector<uint8_t> s;
    auto put = [&](int16_t w) {
        s.push_back(static_cast<uint8_t>(w));
        s.push_back(static_cast<uint8_t>(static_cast<uint16_t>(w) >> 8));
    };
    for (int i = 0; i < 12000; ++i) {
        double f = 130.81 * std::pow(2.0, (i * 7 % 48) / 12.0);
        put(i % 7 == 6 ? 0 : static_cast<int16_t>(f));
        put(50);
    }
    put(playback::end_freq);
    put(0);
    return s;
}

void set_realtime(benchmark::State &state, double audio_seconds_per_iteration) {
    state.counters["x_realtime"] =
        benchmark::Counter(audio_seconds_per_iteration * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

// The synthesiser on the changes of the busy minute's first second: a tone
// change every 5 ms, rendered in the device's 512-sample buffers.
void BM_SynthBusySecond(benchmark::State &state) {
    struct Change {
        uint64_t clocks;
        uint32_t divisor;
    };
    std::vector<Change> changes;
    for (int i = 0; i < 200; ++i) {
        double f = 130.81 * std::pow(2.0, (i * 7 % 48) / 12.0);
        uint64_t t = 119 * 50 * static_cast<uint64_t>(i);
        changes.push_back({t, 0});
        if (i % 7 != 6) changes.push_back({t, static_cast<uint32_t>(pit / static_cast<int>(f))});
    }
    std::vector<int16_t> out(512);
    for (auto _ : state) {
        host::Synth s(48000);
        size_t next = 0;
        while (s.samples() < 48000) {
            uint64_t end = s.clocks_at(s.samples() + 512);
            for (; next < changes.size() && changes[next].clocks <= end; ++next)
                s.speaker_changed(changes[next].clocks, changes[next].divisor);
            s.render(out.data(), 512);
            benchmark::DoNotOptimize(out.data());
        }
    }
    set_realtime(state, 48128.0 / 48000);
}
BENCHMARK(BM_SynthBusySecond)->Unit(benchmark::kMicrosecond);

// The most edges a held tone has: 10,027 Hz, 20,053 steps a second.
void BM_SynthHeld10kHzSecond(benchmark::State &state) {
    std::vector<int16_t> out(512);
    for (auto _ : state) {
        host::Synth s(48000);
        s.speaker_changed(0, 119);
        while (s.samples() < 48000) {
            s.render(out.data(), 512);
            benchmark::DoNotOptimize(out.data());
        }
    }
    set_realtime(state, 48128.0 / 48000);
}
BENCHMARK(BM_SynthHeld10kHzSecond)->Unit(benchmark::kMicrosecond);

// The offline render of the busy minute, without the WAV file.
void BM_RenderBusyMinute(benchmark::State &state) {
    std::vector<uint8_t> stream = busy_minute();
    size_t samples = 0;
    for (auto _ : state) {
        samples = 0;
        host::render_stream(stream.data(), stream.size(), [&](const int16_t *s, size_t n) {
            benchmark::DoNotOptimize(s);
            samples += n;
            return true;
        });
    }
    set_realtime(state, static_cast<double>(samples) / 48000);
}
BENCHMARK(BM_RenderBusyMinute)->Unit(benchmark::kMillisecond);

} // namespace
