// The whole program on a pseudo-terminal against what users and systems do
// to it: a flood of pasted keys, keys typed while the terminal is too small
// to show the editor, and crash signals with an unsaved song.
#include "support/testing.hpp"
#include "support/vterm_terminal.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <sys/resource.h>

namespace {
using testing_support::TerminalChild;
using testing_support::VTermTerminal;

constexpr char32_t note = U'\u266A';

struct Session {
    testing_support::ScratchDir dir;
    VTermTerminal vt;
    struct termios before {};
    std::unique_ptr<TerminalChild> child;

    explicit Session(int rows = 25, int cols = 80) : vt(rows, cols) {
        before = vt.modes();
        std::vector<std::string> argv = {ZIMBRAL_BINARY, "--sound=none"};
        std::vector<std::string> env = {"TERM=xterm-256color", "PATH=/usr/bin:/bin",
                                        "ZIMBRAL_NO_INTRO=1", "HOME=" + dir.path()};
        child = std::make_unique<TerminalChild>(vt, argv, env, dir.path());
    }
    bool editor_up() {
        return vt.wait_for([&] {
            return vt.mouse_mode() == VTERM_PROP_MOUSE_MOVE &&
                   vt.row_text(1).find("ZIMBRAL") != std::string::npos &&
                   vt.row_text(23).find("SCALE") != std::string::npos &&
                   vt.cell(24, 79).ch == U'\u2518';
        });
    }
    // Two cells of grid row 12 painted with a drag, at screen row 7.
    void paint() {
        vt.begin_batch();
        vt.mouse_move(7, 19);
        vt.mouse_button(1, true);
        vt.mouse_move(7, 20);
        vt.mouse_button(1, false);
        vt.end_batch();
    }
    bool painted() {
        return vt.wait_for([&] { return vt.cell(7, 19).ch == note && vt.cell(7, 20).ch == note; });
    }
    void expect_restored() {
        EXPECT_TRUE(vt.wait_for([&] { return !vt.altscreen(); }));
        EXPECT_EQ(vt.mouse_mode(), VTERM_PROP_MOUSE_NONE);
        struct termios now = vt.modes();
        EXPECT_EQ(now.c_lflag & (ICANON | ECHO | ISIG), before.c_lflag & (ICANON | ECHO | ISIG));
    }
    // A figure of /proc/PID/status, in kB.
    long status_kb(const char *field) {
        std::ifstream in("/proc/" + std::to_string(child->pid()) + "/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field) + 1));
        return -1;
    }
};

// A megabyte pasted into the editor: the host keeps a keyboard's worth of
// it and drops the rest, so memory does not grow with it and an Esc typed
// after it is carried out at once.
TEST(TerminalRobustness, APasteIsBoundedAndEscStillActsAtOnce) {
    Session run;
    ASSERT_TRUE(run.editor_up()) << run.vt.dump();
    long before = run.status_kb("VmHWM:");
    ASSERT_GT(before, 0);
    run.vt.send_raw(std::string(1 << 20, 'z')); // a key the editor ignores
    run.vt.key(VTERM_KEY_ESCAPE);
    EXPECT_TRUE(run.vt.wait_for_text(20, "EXIT, are you sure ?", 1000)) << run.vt.dump();
    long after = run.status_kb("VmHWM:");
    // Queued whole, the megabyte's keys alone would take two.
    EXPECT_LT(after - before, 1024) << "kB of peak memory more after the paste";
    run.vt.unichar('y');
    EXPECT_EQ(run.child->wait_exit(), 0);
    run.expect_restored();
}

// Keys and clicks while only the size notice shows act on nothing: "r" "y"
// (CLEAR, yes) and a right-button drag leave the painted notes as they were.
TEST(TerminalRobustness, InputDuringTheSizeNoticeIsDiscarded) {
    Session run;
    ASSERT_TRUE(run.editor_up()) << run.vt.dump();
    run.paint();
    ASSERT_TRUE(run.painted()) << run.vt.dump();
    run.vt.resize(24, 80);
    ASSERT_TRUE(run.vt.wait_for_text(0, "needs 80 \u00D7 25")) << run.vt.dump();
    run.vt.unichar('r');
    run.vt.begin_batch();
    run.vt.mouse_move(6, 19);
    run.vt.mouse_button(3, true);
    run.vt.mouse_move(6, 20);
    run.vt.mouse_button(3, false);
    run.vt.end_batch();
    run.vt.unichar('y');
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run.vt.resize(25, 80);
    ASSERT_TRUE(run.editor_up()) << run.vt.dump();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(run.painted()) << run.vt.dump();
    EXPECT_EQ(run.vt.row_text(20).find("CLEAR"), std::string::npos) << run.vt.dump();
    run.vt.unichar('x');
    ASSERT_TRUE(run.vt.wait_for_text(20, "EXIT, are you sure ?")) << run.vt.dump();
    run.vt.unichar('y');
    EXPECT_EQ(run.child->wait_exit(), 0);
}

// A crash signal keeps the unsaved song in a rescue file, gives the terminal
// back, says where the song is, and dies of the signal.
TEST(TerminalRobustness, ACrashSignalKeepsTheSongAndDiesOfIt) {
    struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    for (int sig : {SIGSEGV, SIGQUIT, SIGABRT, SIGBUS, SIGFPE}) {
        SCOPED_TRACE(strsignal(sig));
        Session run;
        ASSERT_TRUE(run.editor_up()) << run.vt.dump();
        run.paint();
        ASSERT_TRUE(run.painted()) << run.vt.dump();
        run.child->signal_job(sig);
        EXPECT_EQ(run.child->wait_exit(), 128 + sig);
        run.expect_restored();
        EXPECT_TRUE(run.vt.wait_for([&] {
            return run.vt.dump().find("zimbral: Your unsaved song was kept in RESCUE1.ZMB") !=
                   std::string::npos;
        })) << run.vt.dump();
        // The song file of the two cells: a rest of 4 cells, then 131 Hz.
        std::vector<uint8_t> file = testing_support::read_file(run.dir.path() + "/RESCUE1.ZMB");
        ASSERT_EQ(file.size(), 69u + 8u);
        auto word = [&](size_t at) { return static_cast<int16_t>(file[at] | file[at + 1] << 8); };
        EXPECT_EQ(word(55), 4 * 312);
        EXPECT_EQ(word(57), 131);
        EXPECT_EQ(word(59), 2 * 312);
    }
}

} // namespace
