// What playing costs in the window, beside what any SDL program costs that
// presents as many frames: the program plays a 12.5-second song in its
// window on a virtual X server (Xvfb), its playhead moving 32 cells a
// second (follow on: the view turns its page when it leaves it), and its
// CPU time over 5 seconds of that is taken from /proc (all
// its threads, and its own thread alone, without the tick source's); then a
// minimal SDL program opens a window of the same size with the same
// renderer and presents the same number of frames of a 640 x 400 texture,
// evenly over the same time. Reported as the ratios of the two.
#include "support/proc_usage.hpp"
#include "support/shell_tools.hpp"

#include <benchmark/benchmark.h>

#include <SDL.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int window_w = 1280, window_h = 800; // the window's first size on 1920 x 1080
constexpr int measured_s = 5;

using testing_support::have;
using testing_support::output_of;

pid_t start_xvfb(std::string &display) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(fds[0]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24",
               "-nolisten", "tcp", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    struct pollfd p = {fds[0], POLLIN, 0};
    char c;
    while (::poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display = ":" + number;
    return pid;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

uint64_t thread_cpu_ns(pid_t pid, pid_t tid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) +
                     "/schedstat");
    uint64_t ns = 0;
    in >> ns;
    return ns;
}

size_t lines_in(const std::string &path) {
    std::ifstream in(path);
    size_t n = 0;
    std::string line;
    while (std::getline(in, line)) ++n;
    return n;
}

// The minimal program: a window, a streaming texture of the page's size, and
// `frames` presents spread over `seconds`, each with one column of the
// texture changed, as the playhead changes one; its CPU time in ns.
uint64_t minimal_sdl(int frames, int seconds) {
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 0;
    SDL_Window *w = SDL_CreateWindow("minimal", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                     window_w, window_h, SDL_WINDOW_RESIZABLE);
    SDL_Renderer *r = w ? SDL_CreateRenderer(w, -1, 0) : nullptr;
    SDL_Texture *t =
        r ? SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 640, 400)
          : nullptr;
    if (!t) return 0;
    std::vector<uint32_t> pixels(640 * 400, 0xFF0000AA);
    auto t0 = std::chrono::steady_clock::now();
    struct rusage a, b;
    getrusage(RUSAGE_SELF, &a);
    for (int k = 0; k < frames; ++k) {
        auto due = t0 + std::chrono::microseconds(int64_t{seconds} * 1000000 * k / frames);
        SDL_Event e;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                due - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            if (SDL_WaitEventTimeout(&e, static_cast<int>(left.count()))) continue;
        }
        for (int y = 0; y < 400; ++y) pixels[y * 640 + k % 640] ^= 0x00FFFF00;
        SDL_UpdateTexture(t, nullptr, pixels.data(), 640 * 4);
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderClear(r);
        SDL_Rect dst{0, 0, window_w, window_h};
        SDL_RenderCopy(r, t, nullptr, &dst);
        SDL_RenderPresent(r);
    }
    getrusage(RUSAGE_SELF, &b);
    auto ns = [](const struct rusage &u) {
        return (static_cast<uint64_t>(u.ru_utime.tv_sec) + u.ru_stime.tv_sec) * 1000000000ull +
               (static_cast<uint64_t>(u.ru_utime.tv_usec) + u.ru_stime.tv_usec) * 1000ull;
    };
    return ns(b) - ns(a);
}

void BM_WindowPlayingBesideMinimalSdl(benchmark::State &state) {
    for (const char *tool : {"Xvfb", "xdotool"})
        if (!have(tool)) {
            state.SkipWithError((std::string(tool) + " is not installed").c_str());
            return;
        }
    for (auto _ : state) {
        std::string display;
        pid_t xvfb = start_xvfb(display);
        if (display.empty()) {
            stop(xvfb);
            state.SkipWithError("Xvfb did not start");
            break;
        }
        std::string dir = std::filesystem::temp_directory_path() /
                          ("zimbral-playing-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        {
            std::vector<uint8_t> song = testing_support::long_song();
            std::ofstream(dir + "/SONG.ZMB", std::ios::binary)
                .write(reinterpret_cast<const char *>(song.data()),
                       static_cast<std::streamsize>(song.size()));
        }
        std::string log = dir + "/presents.txt";
        pid_t program = fork();
        if (program == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (chdir(dir.c_str()) != 0) _exit(126);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            setenv("DISPLAY", display.c_str(), 1);
            setenv("ZIMBRAL_NO_INTRO", "1", 1);
            setenv("ZIMBRAL_PRESENT_LOG", log.c_str(), 1);
            unsetenv("SDL_VIDEODRIVER");
            execl(ZIMBRAL_BINARY, ZIMBRAL_BINARY, "--window", "--sound=none", "SONG",
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        std::string xdo = "DISPLAY=" + display + " xdotool ";
        std::string found =
            output_of(xdo + "search --sync --onlyvisible --classname zimbral 2>/dev/null");
        if (found.empty()) {
            stop(program);
            stop(xvfb);
            state.SkipWithError("no window");
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // Follow on, so that the playhead stays in sight page after page.
        std::system((xdo + "mousemove 5 5 key f key p").c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        size_t frames_before = lines_in(log);
        testing_support::Usage all_before = testing_support::usage_of(program);
        uint64_t own_before = thread_cpu_ns(program, program);
        std::this_thread::sleep_for(std::chrono::seconds(measured_s));
        size_t frames = lines_in(log) - frames_before;
        testing_support::Usage all_after = testing_support::usage_of(program);
        uint64_t own_after = thread_cpu_ns(program, program);
        stop(program);

        // The minimal program on the same server, as many frames.
        int fds[2];
        uint64_t minimal_ns = 0;
        if (pipe(fds) == 0) {
            pid_t minimal = fork();
            if (minimal == 0) {
                close(fds[0]);
                setenv("DISPLAY", display.c_str(), 1);
                unsetenv("SDL_VIDEODRIVER");
                uint64_t ns = minimal_sdl(static_cast<int>(frames), measured_s);
                ssize_t ignored = write(fds[1], &ns, sizeof ns);
                (void)ignored;
                _exit(0);
            }
            close(fds[1]);
            ssize_t got = read(fds[0], &minimal_ns, sizeof minimal_ns);
            if (got != sizeof minimal_ns) minimal_ns = 0;
            close(fds[0]);
            waitpid(minimal, nullptr, 0);
        }
        stop(xvfb);
        std::filesystem::remove_all(dir);
        if (minimal_ns == 0 || frames == 0) {
            state.SkipWithError("nothing measured");
            break;
        }
        double span_ns = measured_s * 1e9;
        double all = static_cast<double>(all_after.cpu_ns - all_before.cpu_ns);
        double own = static_cast<double>(own_after - own_before);
        state.counters["frames_per_s"] = static_cast<double>(frames) / measured_s;
        state.counters["program_cpu_pct"] = 100 * all / span_ns;
        state.counters["program_thread_cpu_pct"] = 100 * own / span_ns;
        state.counters["minimal_sdl_cpu_pct"] = 100 * static_cast<double>(minimal_ns) / span_ns;
        state.counters["program_vs_minimal"] = all / static_cast<double>(minimal_ns);
        state.counters["program_thread_vs_minimal"] = own / static_cast<double>(minimal_ns);
    }
}
BENCHMARK(BM_WindowPlayingBesideMinimalSdl)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
