// Latency through a pseudo-terminal, from the terminal's side: the time from
// writing a key (Right) or a mouse press to reading back the screen change
// it causes. zimbral's editor is measured against nano moving its cursor,
// with the same terminal emulator (libvterm) and the same clock.
//
// Each benchmark runs its events once and reports the median and the 99th
// percentile in microseconds.
#include "bench_support.hpp"
#include "support/vterm_terminal.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {
using bench_support::Scratch;
using testing_support::TerminalChild;
using testing_support::VTermTerminal;
using clock_type = std::chrono::steady_clock;

constexpr int events = 300;

void report(benchmark::State &state, std::vector<double> us) {
    if (us.empty()) {
        state.SkipWithError("no events measured");
        return;
    }
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    state.counters["max_us"] = us.back();
    state.counters["events"] = static_cast<double>(us.size());
}

std::vector<std::string> environment(const std::string &home) {
    return {"TERM=xterm-256color", "LANG=C.UTF-8", "PATH=/usr/bin:/bin", "HOME=" + home,
            "ZIMBRAL_NO_INTRO=1"};
}

// Sends one event and waits for the screen to change; microseconds, or -1.
template <typename Send, typename Changed>
double time_event(VTermTerminal &vt, Send send, Changed changed) {
    auto start = clock_type::now();
    send();
    if (!vt.wait_for(changed, 2000)) return -1;
    return std::chrono::duration<double, std::micro>(clock_type::now() - start).count();
}

bool editor_up(VTermTerminal &vt) {
    return vt.wait_for(
        [&] {
            return vt.mouse_mode() == VTERM_PROP_MOUSE_MOVE &&
                   vt.row_text(23).find("SCALE") != std::string::npos &&
                   vt.cell(24, 79).ch == U'\u2518';
        },
        5000);
}

void settle(VTermTerminal &vt) {
    // Until nothing more arrives for 20 ms.
    for (;;) {
        uint64_t before = vt.bytes_seen();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (vt.bytes_seen() == before) return;
    }
}

void BM_ZimbralRightKey(benchmark::State &state) {
    for (auto _ : state) {
        Scratch dir;
        VTermTerminal vt;
        TerminalChild child(vt, {ZIMBRAL_BINARY, "--sound=none"}, environment(dir.path), dir.path);
        if (!editor_up(vt)) {
            state.SkipWithError("the editor did not come up");
            return;
        }
        settle(vt);
        std::vector<double> us;
        for (int i = 0; i < events; ++i) {
            // The header's bar position changes with every cell scrolled.
            std::string before = vt.row_text(2);
            double t = time_event(
                vt, [&] { vt.key(VTERM_KEY_RIGHT); }, [&] { return vt.row_text(2) != before; });
            if (t >= 0) us.push_back(t);
            settle(vt);
        }
        report(state, us);
        vt.unichar('x');
        vt.unichar('y');
        child.wait_exit();
    }
}

void BM_ZimbralMousePress(benchmark::State &state) {
    for (auto _ : state) {
        Scratch dir;
        VTermTerminal vt;
        TerminalChild child(vt, {ZIMBRAL_BINARY, "--sound=none"}, environment(dir.path), dir.path);
        if (!editor_up(vt)) {
            state.SkipWithError("the editor did not come up");
            return;
        }
        settle(vt);
        std::vector<double> us;
        for (int i = 0; i < events; ++i) {
            // A fresh grid cell each time: rows 6..20, columns 16..78.
            int row = 5 + (i / 63) % 15, col = 15 + i % 63;
            double t = time_event(
                vt,
                [&] {
                    vt.mouse_move(row, col);
                    vt.mouse_button(1, true);
                },
                [&] { return vt.cell(row, col).ch == U'\u266A'; });
            if (t >= 0) us.push_back(t);
            vt.mouse_button(1, false);
            settle(vt);
        }
        report(state, us);
        vt.unichar('x');
        vt.unichar('y');
        child.wait_exit();
    }
}

void BM_NanoRightKey(benchmark::State &state) {
    if (access("/usr/bin/nano", X_OK) != 0 && access("/bin/nano", X_OK) != 0) {
        state.SkipWithError("nano is not installed");
        return;
    }
    for (auto _ : state) {
        Scratch dir;
        std::string file = dir.path + "/text.txt";
        {
            std::ofstream out(file);
            for (int i = 0; i < 20; ++i) out << std::string(70, 'a' + i % 26) << "\n";
        }
        VTermTerminal vt;
        TerminalChild child(vt, {"/usr/bin/nano", "--ignorercfiles", "--restricted", file},
                            environment(dir.path), dir.path);
        if (!vt.wait_for([&] { return vt.dump().find("aaaa") != std::string::npos; }, 5000)) {
            state.SkipWithError("nano did not come up");
            return;
        }
        settle(vt);
        std::vector<double> us;
        for (int i = 0; i < events; ++i) {
            // Right along the line, Home at its end (not measured).
            if (i % 60 == 59) {
                vt.key(VTERM_KEY_HOME);
                settle(vt);
                continue;
            }
            VTermPos before = vt.cursor();
            double t = time_event(
                vt, [&] { vt.key(VTERM_KEY_RIGHT); },
                [&] { return vt.cursor().col != before.col; });
            if (t >= 0) us.push_back(t);
            settle(vt);
        }
        report(state, us);
        vt.key(VTERM_KEY_ESCAPE); // nothing to save: Ctrl-X leaves
        vt.unichar('x', VTERM_MOD_CTRL);
        child.wait_exit();
    }
}

BENCHMARK(BM_ZimbralRightKey)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZimbralMousePress)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NanoRightKey)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
