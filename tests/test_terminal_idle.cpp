// What the program costs while nobody uses it: the real program on a
// pseudo-terminal with no audio device, its wake-ups counted over all its
// threads (voluntary and involuntary context switches) and its CPU time
// read from /proc, idle at the editor and while a song plays.
#include "support/proc_usage.hpp"
#include "support/testing.hpp"
#include "support/vterm_terminal.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>

namespace {
using testing_support::long_song;
using testing_support::measure;
using testing_support::Measured;
using testing_support::TerminalChild;
using testing_support::Usage;
using testing_support::usage_of;
using testing_support::VTermTerminal;

// The anchor: a process that does nothing but wake twenty times a second
// in poll(2) on a terminal, as the editor's pause does. What a wake-up costs
// the kernel differs much from machine to machine (a virtual one may spend
// most of 0.1 % of a core on these alone).
pid_t start_anchor(int fd) {
    pid_t pid = fork();
    if (pid == 0) {
        for (;;) {
            struct pollfd p = {fd, POLLIN, 0};
            struct timespec t = {0, 50000000};
            ppoll(&p, 1, &t, nullptr);
        }
    }
    return pid;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

TEST(TerminalIdle, AnIdleEditorWakesOnlyForItsPauseAndAPlayingSongInBatches) {
    // A sanitizer's own threads wake and work too.
    if (sanitized) GTEST_SKIP() << "measured in a build without sanitizers";
    testing_support::ScratchDir dir;
    testing_support::write_file(dir.path() + "/LONG.ZMB", long_song());
    VTermTerminal vt;
    std::vector<std::string> argv = {ZIMBRAL_BINARY, "--sound=none", "LONG.ZMB"};
    std::vector<std::string> env = {"TERM=xterm-256color", "PATH=/usr/bin:/bin",
                                    "ZIMBRAL_NO_INTRO=1", "HOME=" + dir.path()};
    TerminalChild child(vt, argv, env, dir.path());
    ASSERT_TRUE(vt.wait_for([&] {
        return vt.row_text(1).find("LONG.ZMB") != std::string::npos &&
               vt.row_text(23).find("SCALE") != std::string::npos;
    })) << vt.dump();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // Other work on a shared machine preempts the program and adds to its
    // switches: the best of three ten-second looks is what it costs.
    Measured idle{};
    double anchor_percent = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        pid_t anchor = start_anchor(vt.slave());
        ASSERT_GT(anchor, 0);
        Usage anchor_before = usage_of(anchor);
        idle = measure(child.pid(), 10);
        Usage anchor_after = usage_of(anchor);
        kill(anchor, SIGKILL);
        waitpid(anchor, nullptr, 0);
        anchor_percent = static_cast<double>(anchor_after.cpu_ns - anchor_before.cpu_ns) / 1e8;
        std::printf("idle: %.1f wake-ups/s, %.3f %% of a core; twenty bare wake-ups a second: "
                    "%.3f %% (machine %.0f %% busy)\n",
                    idle.wakeups_per_s, idle.cpu_percent, anchor_percent,
                    idle.machine_busy_percent);
        if (idle.wakeups_per_s <= 25 && idle.cpu_percent <= std::max(0.1, 2 * anchor_percent))
            break;
    }
    EXPECT_LE(idle.wakeups_per_s, 25);
    // 0.1 % of a core, or, where the kernel alone takes most of that for
    // the pause's wake-ups, not much more than they cost a program that
    // does nothing else.
    EXPECT_LE(idle.cpu_percent, std::max(0.1, 2 * anchor_percent));

    vt.unichar('p');
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Measured playing = measure(child.pid(), 5);
    std::printf("playing: %.1f wake-ups/s, %.3f %% of a core\n", playing.wakeups_per_s,
                playing.cpu_percent);
    EXPECT_LE(playing.wakeups_per_s, 200);
    EXPECT_GE(playing.wakeups_per_s, 50) << "the ticks ran while the song played";

    vt.unichar('x');
    ASSERT_TRUE(vt.wait_for_text(20, "EXIT, are you sure ?")) << vt.dump();
    vt.unichar('y');
    EXPECT_EQ(child.wait_exit(), 0);
}

} // namespace
