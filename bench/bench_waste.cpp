// Every path's waste in one run, each beside its anchor: the program and
// nano on pseudo-terminals at 80 x 25 (idle and playing wake-ups and CPU,
// the first frame and its memory, key to first byte, bytes per scroll step
// against the smallest diff that draws it), the PC speaker writer on a
// FIFO (its events' lateness against their ticks' times), the render
// against sox, and a held tone's aliases. Prints a table of figure, anchor
// and ratio; nothing is asserted.
#include "bench_support.hpp"
#include "host/sound/pcspkr.hpp"
#include "host/sound/render.hpp"
#include "host/tick_thread.hpp"
#include "pc/host.hpp"
#include "pc/machine.hpp"
#include "playback/clock.hpp"
#include "playback/note_stream.hpp"
#include "playback/player.hpp"
#include "shell/startup.hpp"
#include "support/audio_analysis.hpp"
#include "support/proc_usage.hpp"
#include "support/vterm_terminal.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <linux/input.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
using bench_support::child_cpu_ms;
using bench_support::Scratch;
using testing_support::TerminalChild;
using testing_support::VTermTerminal;
using clock_type = std::chrono::steady_clock;

// One printed line of the table. Figure and anchor are in the same unit, since the ratio is figure
// / anchor; an anchor of 0 stands for no ratio and prints as "-".
struct Row {
    std::string path, unit;
    double figure, anchor;
    std::string anchor_name;
};
std::vector<Row> table;

// Keeps a result twice: in the table for the printout, and as two counters for the benchmark
// library's own report. Keys have to differ, since a repeated one overwrites its counter while the
// table gains a second row.
void add(benchmark::State &state, const std::string &key, const Row &r) {
    table.push_back(r);
    state.counters[key] = r.figure;
    state.counters[key + "_anchor"] = r.anchor;
}

// Sorts its own copy, so the caller's order is kept. An even count gives the upper of the two
// middle values: {1, 2, 3, 4} gives v[2] = 3. No samples give 0.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void sleep_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Built from constants and the scratch directory rather than from this process's environment, so
// that the terminal type and locale are the same on every machine; `more` goes last.
std::vector<std::string> environment(const std::string &home, std::vector<std::string> more = {}) {
    std::vector<std::string> env = {"TERM=xterm-256color", "LANG=C.UTF-8", "PATH=/usr/bin:/bin",
                                    "HOME=" + home};
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

// The stream is a temporary, closed at the end of the statement, so the file is flushed before a
// child is started that opens it by name.
void write_bytes(const std::string &path, const std::vector<uint8_t> &b) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Three signs have to hold at once, so that a half-drawn frame does not pass: mouse tracking is
// on, row 23 has its text, and the box's corner stands in the last cell of the 25 x 80 screen.
bool editor_up(VTermTerminal &vt, int timeout_ms = 5000) {
    return vt.wait_for(
        [&] {
            return vt.mouse_mode() == VTERM_PROP_MOUSE_MOVE &&
                   vt.row_text(23).find("SCALE") != std::string::npos &&
                   vt.cell(24, 79).ch == U'\u2518';
        },
        timeout_ms);
}

// Returns after a 20 ms stretch with no new output. There is no upper limit, so it suits a program
// at rest, not one that keeps drawing. It costs at least 20 ms, which is why callers read their
// clocks before it.
void settle(VTermTerminal &vt) {
    for (;;) {
        uint64_t before = vt.bytes_seen();
        sleep_ms(20);
        if (vt.bytes_seen() == before) return;
    }
}

// The answer is held back until the question shows; sent earlier, the 'y' could be taken as an
// ordinary key.
void quit_zimbral(VTermTerminal &vt, TerminalChild &child) {
    vt.unichar('x');
    vt.wait_for_text(20, "EXIT, are you sure ?");
    vt.unichar('y');
    child.wait_exit();
}

// Ctrl+X leaves at once because the benches don't edit the text; with a changed buffer nano would
// ask about saving and the wait for its exit would hang.
void quit_nano(VTermTerminal &vt, TerminalChild &child) {
    vt.unichar('x', VTERM_MOD_CTRL);
    child.wait_exit();
}

// The kernel gives VmRSS in kB, and stod skips the leading blanks and stops at the unit: "VmRSS:
// 5120 kB" gives 5120 / 1024 = 5 MB. A process that is gone has no such line and gives 0.
double rss_mb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// ---- Idle and playing, on ptys ----

void idle_and_playing(benchmark::State &state, const std::string &dir) {
    // Declared before the children that use them, so they are destroyed after them.
    VTermTerminal nt, zt, dt;
    TerminalChild nano(nt, {"/usr/bin/nano", "--ignorercfiles", "text.txt"}, environment(dir), dir);
    TerminalChild none(zt, {ZIMBRAL_BINARY, "--sound=none", "--no-intro", "LONG.ZMB"},
                       environment(dir), dir);
    // SDL's dummy driver stands for an audio device.
    TerminalChild dummy(dt, {ZIMBRAL_BINARY, "--no-intro", "LONG.ZMB"},
                        environment(dir, {"SDL_AUDIODRIVER=dummy"}), dir);
    if (!editor_up(zt) || !editor_up(dt) ||
        !nt.wait_for([&] { return nt.dump().find("some text") != std::string::npos; }, 5000)) {
        state.SkipWithError("a program did not come up");
        return;
    }
    // The device opens and plays the start's silence, then rests.
    dt.unichar('p');
    // Longer than the 12.5 seconds that the window's playing bench gives for this same song, so
    // that the measures below find the program at rest again.
    sleep_ms(14000);
    auto n = testing_support::measure(nano.pid(), 5);
    auto z = testing_support::measure(none.pid(), 5);
    auto d = testing_support::measure(dummy.pid(), 5);
    add(state, "idle_none_wakeups",
        {"idle, --sound=none", "wake-ups/s", z.wakeups_per_s, n.wakeups_per_s, "nano"});
    add(state, "idle_none_cpu",
        {"idle, --sound=none", "% of a core", z.cpu_percent, n.cpu_percent, "nano"});
    // The anchor here is the silent program, not nano, so the ratio shows what an audio device
    // adds.
    add(state, "idle_device_wakeups",
        {"idle, audio device (SDL dummy)", "wake-ups/s", d.wakeups_per_s, z.wakeups_per_s,
         "--sound=none"});
    add(state, "idle_device_cpu",
        {"idle, audio device (SDL dummy)", "% of a core", d.cpu_percent, z.cpu_percent,
         "--sound=none"});
    zt.unichar('p');
    // Keeps the burst of starting out of the steady playing figure.
    sleep_ms(300);
    auto p = testing_support::measure(none.pid(), 5);
    add(state, "playing_none_wakeups",
        {"playing, --sound=none", "wake-ups/s", p.wakeups_per_s, n.wakeups_per_s, "nano idle"});
    quit_zimbral(zt, none);
    quit_zimbral(dt, dummy);
    quit_nano(nt, nano);
}

// ---- The PC speaker writer, on a FIFO in this process ----

class SteadyHost final : public pc::Host {
  public:
    uint64_t now_ns() override { return host::steady_now_ns(); }
    // Sleeps in 1 ms steps and ignores the wake-on-input flag, as there is no input here to wake
    // for. A time already past returns at once.
    void wait(uint64_t until_ns, bool) override {
        while (now_ns() < until_ns) sleep_ms(1);
    }
    void poll() override {}
};

void pc_speaker(benchmark::State &state, const std::string &dir) {
    SteadyHost wall;
    // The host is a local of this function, so it is taken out again at the end, before it goes
    // out of scope.
    pc::set_host(&wall);
    pc::power_on(pc::ns_to_clocks(wall.now_ns()));
    shell::reset_program();
    std::vector<uint8_t> buffer(playback::file_mem_bytes);
    playback::file_mem = buffer.data();
    std::string fifo = dir + "/spkr";
    mkfifo(fifo.c_str(), 0600);
    // The reader comes before the writer: a non-blocking open for reading succeeds with no writer
    // there, while an open for writing would block or fail without a reader. Non-blocking also
    // lets the read loops below end when the FIFO is empty.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    std::string error;
    auto out = host::open_pcspkr(fifo.c_str(), host::steady_now_ns, error);
    if (!out) {
        state.SkipWithError(error.c_str());
        return;
    }
    playback::install_new_clock(playback::play_song);
    // Eight notes a second for the playing figure.
    audio::Pairs pairs;
    // Neighbouring notes differ in pitch (300, 307, ... 1133). At eight a second the 120 notes
    // last 15 seconds, which has to cover the playing measure and the three seconds of reading
    // after it.
    for (int i = 0; i < 120; ++i) pairs.push_back({static_cast<int16_t>(300 + 7 * i), 1253});
    std::vector<uint8_t> words = audio::stream_bytes(pairs);
    std::copy(words.begin(), words.end(), buffer.begin());
    sleep_ms(200);
    // This process's main thread sleeps throughout: one wake-up a look.
    auto idle = testing_support::measure(getpid(), 5);
    // Nothing here calls the play routine; it was handed to the clock above, and this request is
    // what sets it going.
    playback::play_state = playback::start_requested;
    sleep_ms(200);
    auto playing = testing_support::measure(getpid(), 5);
    // What came so far is dropped; then each event is read back as it comes
    // (a second thread's wake-ups no longer count): how long after its
    // tick's time it went out.
    input_event e;
    while (read(reader, &e, sizeof e) == static_cast<ssize_t>(sizeof e)) {
    }
    std::vector<double> late_ms;
    auto begun = clock_type::now();
    // The poll's 100 ms limit lets the loop notice that its three seconds are over even when no
    // event comes.
    while (clock_type::now() - begun < std::chrono::seconds(3)) {
        pollfd p{reader, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        // Taken once per wake-up, before the reads, so the time spent reading a batch is not
        // counted as lateness.
        uint64_t now = host::steady_now_ns();
        while (read(reader, &e, sizeof e) == static_cast<ssize_t>(sizeof e)) {
            // Both sides are brought to milliseconds: an event stamped 12 s and 345,678 us is
            // 12345.678, and read at 12,365,678,000 ns it is 20 ms late.
            double at = static_cast<double>(e.time.tv_sec) * 1e3 + e.time.tv_usec / 1e3;
            late_ms.push_back(static_cast<double>(now) / 1e6 - at);
        }
    }
    // Order matters: the stop is given 50 ms to be taken, then the clock is restored, and only
    // then do the writer, the FIFO's reader and the song's memory go, so that no tick plays into
    // something already gone.
    playback::play_state = playback::stop_requested;
    sleep_ms(50);
    playback::restore_clock();
    out.reset();
    close(reader);
    playback::file_mem = nullptr;
    shell::reset_program();
    pc::set_host(nullptr);
    add(state, "pcspkr_idle_wakeups",
        {"idle, PC speaker writer and ticks", "wake-ups/s", idle.wakeups_per_s, 0, "nano"});
    add(state, "pcspkr_playing_wakeups",
        {"playing, PC speaker writer and ticks", "wake-ups/s", playing.wakeups_per_s, 200,
         "the bound"});
    // Sorted for back() to be the maximum. With no events both rows are left out, not shown as 0.
    std::sort(late_ms.begin(), late_ms.end());
    if (!late_ms.empty()) {
        add(state, "pcspkr_late_median_ms",
            {"PC speaker event after its tick (median)", "ms", median(late_ms), 20,
             "the send delay"});
        add(state, "pcspkr_late_max_ms",
            {"PC speaker event after its tick (max)", "ms", late_ms.back(), 20, "the send delay"});
    }
}

// ---- The first frame, with the default sound and no device ----

void first_frame(benchmark::State &state, const std::string &dir) {
    std::vector<double> z_ms, n_ms, z_mb, n_mb, s_ms;
    // The three programs take turns within a round, so that a drift in the machine's speed falls
    // on them alike. One that does not come up ends its round early, so the sample counts may
    // differ.
    for (int i = 0; i < 7; ++i) {
        {
            VTermTerminal vt;
            // Started before the child is made, so that creating and loading the process count as
            // part of the first frame.
            auto start = clock_type::now();
            TerminalChild z(vt, {ZIMBRAL_BINARY, "--no-intro", "--sound=none"}, environment(dir),
                            dir);
            if (!editor_up(vt)) continue;
            s_ms.push_back(
                std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
            settle(vt);
            quit_zimbral(vt, z);
        }
        {
            VTermTerminal vt;
            auto start = clock_type::now();
            // No SDL_AUDIODRIVER: SDL looks for a device as it would for a user.
            TerminalChild z(vt, {ZIMBRAL_BINARY, "--no-intro"}, environment(dir), dir);
            if (!editor_up(vt)) continue;
            z_ms.push_back(
                std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
            // Read as soon as the frame is seen, before settling, so that later growth stays out.
            z_mb.push_back(rss_mb(z.pid()));
            settle(vt);
            quit_zimbral(vt, z);
        }
        {
            VTermTerminal vt;
            auto start = clock_type::now();
            TerminalChild n(vt, {"/usr/bin/nano", "--ignorercfiles", "text.txt"}, environment(dir),
                            dir);
            if (!vt.wait_for([&] { return vt.dump().find("some text") != std::string::npos; },
                             5000))
                continue;
            n_ms.push_back(
                std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
            n_mb.push_back(rss_mb(n.pid()));
            settle(vt);
            quit_nano(vt, n);
        }
    }
    add(state, "first_frame_ms",
        {"first frame, default sound, no device", "ms", median(z_ms), median(n_ms), "nano"});
    add(state, "first_frame_silent_ms",
        {"first frame, --sound=none", "ms", median(s_ms), median(n_ms), "nano"});
    add(state, "first_frame_rss_mb",
        {"RSS at the first frame", "MB", median(z_mb), median(n_mb), "nano"});
}

// ---- Key to first byte, and bytes per scroll step ----

struct Look {
    // What counts as a cell's look when two screens are compared; a difference in another
    // attribute, such as underline, goes unnoticed.
    char32_t ch;
    int fg, bg;
    bool blink;
    bool operator==(const Look &) const = default;
};

// Row by row, 25 x 80 = 2000 cells, so that cell i is row i / 80, column i % 80; minimal_diff
// depends on this order and size.
std::vector<Look> screen_of(VTermTerminal &vt) {
    std::vector<Look> s;
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
            auto cell = vt.cell(r, c);
            s.push_back({cell.ch, cell.fg.indexed.idx, cell.bg.indexed.idx, cell.blink});
        }
    return s;
}

size_t utf8_bytes(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}
// Enough for its uses: screen positions up to 80 and palette indices up to 255.
size_t digits(int n) {
    return n >= 100 ? 3 : n >= 10 ? 2 : 1;
}

// The smallest diff we know for going from `a` to `b` on an xterm: each
// run of changed cells reached by one cursor move (CUP, or CUF within a
// row), each change of colours or blink once, the characters in UTF-8;
// the attributes in force carried over from the frame before.
size_t minimal_diff(const std::vector<Look> &a, const std::vector<Look> &b, Look &pen) {
    size_t bytes = 0;
    // No cell matches -1, so the first changed cell pays for a cursor move.
    int at_row = -1, at_col = -1;
    for (int i = 0; i < 2000; ++i) {
        if (a[i] == b[i]) continue;
        int row = i / 80, col = i % 80;
        if (row != at_row || col != at_col) {
            // CUP is ESC [ row ; col H, four fixed bytes plus 1-based digits; CUF is ESC [ n C,
            // three plus digits. From column 5 to column 19 of row 9, CUP costs 4 + 2 + 2 = 8 and
            // CUF 3 + 2 = 5, so 5 is added.
            size_t cup = 4 + digits(row + 1) + digits(col + 1);
            size_t cuf = row == at_row && col > at_col ? 3 + digits(col - at_col) : cup;
            bytes += std::min(cup, cuf);
        }
        const Look &l = b[i];
        // Each colour is counted as "38;5;n;" or "48;5;n;" with its separator, and the last
        // separator is taken off again. Foreground 11 and background 1 give 8 + 7 = 15, then 2 +
        // 15 - 1 + 1 = 17 bytes, the length of ESC[38;5;11;48;5;1m.
        size_t sgr = 0;
        if (l.fg != pen.fg) sgr += 5 + digits(l.fg) + 1;
        if (l.bg != pen.bg) sgr += 5 + digits(l.bg) + 1;
        if (l.blink != pen.blink) sgr += l.blink ? 2 : 4; // 5; or 0;... (a reset)
        if (sgr) bytes += 2 + sgr - 1 + 1;                // ESC [ params m
        // The pen is the caller's, so the next frame starts from these attributes.
        pen = {0, l.fg, l.bg, l.blink};
        bytes += utf8_bytes(l.ch ? l.ch : U' ');
        // The character moved the cursor on by one, so a neighbouring changed cell needs no move.
        // After column 79 this holds 80, which no cell has, and the next row pays for a move.
        at_row = row;
        at_col = col + 1;
    }
    return bytes;
}

void keys_and_scrolls(benchmark::State &state, const std::string &dir) {
    constexpr int events = 150;
    std::vector<double> z_us, n_us;
    double sent = 0, minimal = 0;
    {
        VTermTerminal vt;
        TerminalChild z(vt, {ZIMBRAL_BINARY, "--sound=none", "--no-intro", "LONG.ZMB"},
                        environment(dir), dir);
        if (!editor_up(vt)) {
            state.SkipWithError("the editor did not come up");
            return;
        }
        settle(vt);
        // Matches no real colour, so the first step pays for its colours in full and the later
        // ones carry them on.
        Look pen{0, -1, -1, false};
        for (int i = 0; i < events; ++i) {
            std::vector<Look> before = screen_of(vt);
            uint64_t seen = vt.bytes_seen();
            auto start = clock_type::now();
            vt.key(VTERM_KEY_RIGHT);
            // Any growth in the count ends the wait, so the time runs to the first output and not
            // to the whole redraw; the byte count below is taken after settling and covers the
            // whole step.
            if (!vt.wait_for([&] { return vt.bytes_seen() != seen; }, 2000)) continue;
            z_us.push_back(
                std::chrono::duration<double, std::micro>(clock_type::now() - start).count());
            settle(vt);
            sent += static_cast<double>(vt.bytes_seen() - seen);
            minimal += static_cast<double>(minimal_diff(before, screen_of(vt), pen));
        }
        quit_zimbral(vt, z);
    }
    {
        std::string file = dir + "/lines.txt";
        {
            std::ofstream out(file);
            for (int i = 0; i < 20; ++i) out << std::string(70, 'a' + i % 26) << "\n";
        }
        VTermTerminal vt;
        TerminalChild n(vt, {"/usr/bin/nano", "--ignorercfiles", "--restricted", file},
                        environment(dir), dir);
        if (vt.wait_for([&] { return vt.dump().find("aaaa") != std::string::npos; }, 5000)) {
            settle(vt);
            for (int i = 0; i < events; ++i) {
                // Home after 59 moves keeps the cursor inside the first line of 70 letters, so
                // that each timed key is a plain step to the right. With 150 events this falls on
                // 59 and 119, leaving 148 to time.
                if (i % 60 == 59) {
                    vt.key(VTERM_KEY_HOME);
                    settle(vt);
                    continue;
                }
                uint64_t seen = vt.bytes_seen();
                auto start = clock_type::now();
                vt.key(VTERM_KEY_RIGHT);
                if (!vt.wait_for([&] { return vt.bytes_seen() != seen; }, 2000)) continue;
                n_us.push_back(
                    std::chrono::duration<double, std::micro>(clock_type::now() - start).count());
                settle(vt);
            }
            vt.key(VTERM_KEY_ESCAPE);
            quit_nano(vt, n);
        }
    }
    add(state, "key_first_byte_us",
        {"key to first byte (median)", "us", median(z_us), median(n_us), "nano"});
    // Both sums are divided by the same count, so the ratio is simply bytes sent over bytes
    // needed.
    add(state, "scroll_bytes",
        {"bytes per scroll step (a song's notes)", "bytes", sent / events, minimal / events,
         "minimal diff"});
}

// ---- The render against sox, and a held tone's aliases ----

void render_and_alias(benchmark::State &state, const std::string &dir) {
    // At eight notes a second the 480 notes last 60 seconds, the length sox is asked for below.
    // The pitches jump about within 220 to 1719: note 41 is 220 + 1517 % 1500 = 237.
    audio::Pairs busy;
    for (int i = 0; i < 480; ++i)
        busy.push_back({static_cast<int16_t>(220 + (i * 37) % 1500), 1253});
    write_bytes(dir + "/BUSY.ZMB", audio::song_file(busy));
    std::vector<double> ours, theirs, nothing;
    for (int i = 0; i < 7; ++i) {
        // The cost of starting a process that does nothing, taken off both sides below so that the
        // ratio compares the rendering work.
        nothing.push_back(child_cpu_ms({"/bin/true"}));
        ours.push_back(
            child_cpu_ms({ZIMBRAL_BINARY, "--render", dir + "/BUSY.ZMB", dir + "/a.wav"}));
        theirs.push_back(child_cpu_ms({"/usr/bin/sox", "-n", "-r", "48000", "-b", "16", "-c", "1",
                                       dir + "/b.wav", "synth", "60", "square", "440"}));
    }
    double t = std::max(0.0, median(nothing));
    add(state, "render_cpu_ms",
        {"busy 60 s render", "ms CPU", median(ours) - t, median(theirs) - t, "sox"});
    // The divisor is the PC timer's 1,193,182 Hz clock over the word, rounded down: 1193182 / 440
    // gives 2711. The tone to look for is therefore 1193182 / 2711 = 440.13 Hz, and for 10000 it
    // is 10026.7 Hz; measured at the word itself, the real tone would be missed.
    for (auto [word, divisor] : {std::pair{440, 2711}, {4000, 298}, {10000, 119}}) {
        std::vector<int16_t> samples;
        std::vector<uint8_t> stream =
            audio::stream_bytes({{static_cast<int16_t>(word), static_cast<int16_t>(30000)}});
        host::render_stream(stream.data(), stream.size(), [&](const int16_t *s, size_t n) {
            samples.insert(samples.end(), s, s + n);
            return true;
        });
        // The middle 65,536 samples, away from the tone's start and end. The render has to give at
        // least that many, or this unsigned difference wraps; the held note lasts about 3 seconds,
        // some 143,000 samples at 48 kHz.
        size_t first = (samples.size() - 65536) / 2;
        auto db = audio::spectrum_db(samples, first, 65536, 65536);
        audio::ToneMeasure m = audio::measure_tone(db, 48000, 1193182.0 / divisor);
        // Figure and bound are both negative, so here a ratio above 1 is the better side: -99
        // against -90 gives 1.10.
        add(state, "alias_db_" + std::to_string(word),
            {"worst alias to Nyquist, held " + std::to_string(word) + " Hz", "dBc",
             m.worst_alias_db, -90, "the bound"});
    }
}

void BM_NoWaste(benchmark::State &state) {
    if (access("/usr/bin/nano", X_OK) != 0 || access("/usr/bin/sox", X_OK) != 0) {
        state.SkipWithError("nano and sox are needed (tools/deps.sh test)");
        return;
    }
    for (auto _ : state) {
        Scratch dir;
        // These words are what the benches look for to tell that nano is up.
        std::ofstream(dir.path + "/text.txt") << "some text\n";
        write_bytes(dir.path + "/LONG.ZMB", testing_support::long_song());
        // The table outlives an iteration, so an earlier one's rows would be printed again. A part
        // that gives up returns early but does not stop the parts after it.
        table.clear();
        first_frame(state, dir.path);
        keys_and_scrolls(state, dir.path);
        idle_and_playing(state, dir.path);
        pc_speaker(state, dir.path);
        render_and_alias(state, dir.path);
        std::printf("\n%-44s %12s %12s %8s  %s\n", "path", "figure", "anchor", "ratio",
                    "anchor is");
        // The ratio is cut to six characters, not rounded: 0.123456 prints as 0.1234.
        for (const Row &r : table)
            std::printf("%-44s %12.3f %12.3f %8s  %s (%s)\n", r.path.c_str(), r.figure, r.anchor,
                        r.anchor != 0 ? std::to_string(r.figure / r.anchor).substr(0, 6).c_str()
                                      : "-",
                        r.anchor_name.c_str(), r.unit.c_str());
        std::fflush(stdout);
    }
}

// One pass already takes its own repeated samples. Real time is used because much of the work is
// done in child processes, whose CPU time is not this process's.
BENCHMARK(BM_NoWaste)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
