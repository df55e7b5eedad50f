// What an idle editor costs, beside nano's: both started on pseudo-terminals
// at once and left alone for ten seconds; wake-ups (context switches of all
// threads) a second and CPU as a percentage of one core. Then the same
// figures for zimbral playing a song with no audio device.
#include "bench_support.hpp"
#include "support/proc_usage.hpp"
#include "support/vterm_terminal.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {
using bench_support::Scratch;
using testing_support::TerminalChild;
using testing_support::VTermTerminal;

// Runs zimbral and nano side by side, each on its own emulated terminal, and samples their usage
// counters before and after one shared ten-second sleep, so both are judged under the same machine
// load. The differences become per-second counters, and zimbral alone is then set playing and
// measured again. Both programs get this same small environment, with the scratch folder as home,
// so the user's own settings stay out of the figures.
std::vector<std::string> environment(const std::string &home) {
    return {"TERM=xterm-256color", "LANG=C.UTF-8", "PATH=/usr/bin:/bin", "HOME=" + home,
            "ZIMBRAL_NO_INTRO=1"};
}

void BM_IdleBesideNano(benchmark::State &state) {
    if (access("/usr/bin/nano", X_OK) != 0) {
        state.SkipWithError("nano is not installed");
        return;
    }
    for (auto _ : state) {
        // Declared before the terminals and children, so it is destroyed after them and the folder
        // outlasts both programs.
        Scratch dir;
        {
            // Both streams are temporaries, closed at the end of their statements, so the files
            // are complete before either program starts.
            std::ofstream(dir.path + "/text.txt") << "some text\n";
            std::vector<uint8_t> song = testing_support::long_song();
            std::ofstream(dir.path + "/LONG.ZMB", std::ios::binary)
                .write(reinterpret_cast<const char *>(song.data()),
                       static_cast<std::streamsize>(song.size()));
        }
        VTermTerminal zt, nt;
        TerminalChild zimbral(zt, {ZIMBRAL_BINARY, "--sound=none", "LONG.ZMB"},
                              environment(dir.path), dir.path);
        TerminalChild nano(nt, {"/usr/bin/nano", "--ignorercfiles", "text.txt"},
                           environment(dir.path), dir.path);
        bool up =
            zt.wait_for([&] { return zt.row_text(23).find("SCALE") != std::string::npos; }, 5000) &&
            nt.wait_for([&] { return nt.dump().find("some text") != std::string::npos; }, 5000);
        if (!up) {
            state.SkipWithError("a program did not come up");
            return;
        }
        // Half a second for start-up work to die down, or it would count as idle cost.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        auto z0 = testing_support::usage_of(zimbral.pid());
        auto n0 = testing_support::usage_of(nano.pid());
        std::this_thread::sleep_for(std::chrono::seconds(10));
        auto z1 = testing_support::usage_of(zimbral.pid());
        auto n1 = testing_support::usage_of(nano.pid());
        // The 10 is the length of the sleep above in seconds; change both together.
        auto per_s = [](uint64_t a, uint64_t b) { return static_cast<double>(b - a) / 10; };
        state.counters["zimbral_idle_wakeups_s"] = per_s(z0.switches, z1.switches);
        // A full core is 1e9 ns of CPU a second, so dividing by 1e7 gives per cent: 5,000,000 ns
        // over the ten seconds is 500,000 a second, or 0.05.
        state.counters["zimbral_idle_cpu_pct"] = per_s(z0.cpu_ns, z1.cpu_ns) / 1e7;
        state.counters["nano_idle_wakeups_s"] = per_s(n0.switches, n1.switches);
        state.counters["nano_idle_cpu_pct"] = per_s(n0.cpu_ns, n1.cpu_ns) / 1e7;

        zt.unichar('p');
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        testing_support::Measured playing = testing_support::measure(zimbral.pid(), 5);
        state.counters["zimbral_playing_wakeups_s"] = playing.wakeups_per_s;
        state.counters["zimbral_playing_cpu_pct"] = playing.cpu_percent;

        // The y answers the question, so it is sent after waiting for the question to show.
        zt.unichar('x');
        zt.wait_for_text(20, "EXIT, are you sure ?");
        zt.unichar('y');
        zimbral.wait_exit();
        nt.unichar('x', VTERM_MOD_CTRL);
        nano.wait_exit();
    }
}

// One pass sleeps for over ten seconds, and a second would overwrite the counters of the first.
BENCHMARK(BM_IdleBesideNano)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
