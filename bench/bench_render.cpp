// CPU of `zimbral --render` of a busy minute (eight notes a second, every
// one a new pitch) against sox making the same minute of square wave at the
// same rate, in the same run: user + system time of the child
// processes, the median of several runs each, less what starting /bin/true
// the same way costs (the fork and exec of this harness, not either
// program's). The ratio is the figure.
#include "bench_support.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
using bench_support::child_cpu_ms;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_RenderAgainstSox(benchmark::State &state) {
    if (access("/usr/bin/sox", X_OK) != 0) {
        state.SkipWithError("sox is not installed");
        return;
    }
    char pattern[] = "/tmp/zimbral-bench-XXXXXX";
    std::string dir = ::mkdtemp(pattern);
    {
        // 480 notes of 1253 fast ticks: a minute.
        std::ofstream song(dir + "/ONE.ZMB", std::ios::binary);
        song << "Ortolan Toneworks Consortium Sound File";
        auto put = [&](int16_t w) {
            song.put(static_cast<char>(w & 0xFF)).put(static_cast<char>((w >> 8) & 0xFF));
        };
        for (int16_t w : {0, 3, 5, 0, 32, 55, 0}) put(w);
        for (int i = 0; i < 480; ++i) {
            put(static_cast<int16_t>(220 + (i * 37) % 1500));
            put(1253);
        }
        for (int i = 0; i < 4; ++i) {
            put(4);
            put(0);
        }
    }
    for (auto _ : state) {
        std::vector<double> ours, theirs, nothing;
        for (int i = 0; i < 7; ++i) {
            nothing.push_back(child_cpu_ms({"/bin/true"}));
            ours.push_back(
                child_cpu_ms({ZIMBRAL_BINARY, "--render", dir + "/ONE.ZMB", dir + "/a.wav"}));
            theirs.push_back(child_cpu_ms({"/usr/bin/sox", "-n", "-r", "48000", "-b", "16", "-c",
                                           "1", dir + "/b.wav", "synth", "60", "square", "440"}));
        }
        if (*std::min_element(ours.begin(), ours.end()) < 0 ||
            *std::min_element(theirs.begin(), theirs.end()) < 0) {
            state.SkipWithError("a render failed");
            break;
        }
        double t = std::max(0.0, median(nothing));
        double z = median(ours) - t, s = median(theirs) - t;
        state.counters["zimbral_cpu_ms"] = z;
        state.counters["sox_cpu_ms"] = s;
        state.counters["start_cpu_ms"] = t;
        state.counters["ratio"] = s > 0 ? z / s : 0;
    }
    std::filesystem::remove_all(dir);
}

BENCHMARK(BM_RenderAgainstSox)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
