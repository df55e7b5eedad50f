// WRITE of a WAV in the whole program on a terminal: the render runs in a
// child of the editor, and whatever ends the editor ends the child, with
// nothing left under the WAV's name.
#include "files/song_file.hpp"
#include "support/testing.hpp"
#include "support/vterm_terminal.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <filesystem>
#include <memory>
#include <thread>

namespace {
using testing_support::TerminalChild;
using testing_support::VTermTerminal;

// The processes whose parent is `parent`.
std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> found;
    DIR *d = ::opendir("/proc");
    if (!d) return found;
    while (dirent *e = ::readdir(d)) {
        pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0) continue;
        std::string stat = "/proc/" + std::string(e->d_name) + "/stat";
        FILE *f = std::fopen(stat.c_str(), "r");
        if (!f) continue;
        char buffer[512] = {};
        size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
        std::fclose(f);
        buffer[n] = 0;
        const char *close_paren = std::strrchr(buffer, ')');
        char state = 0;
        int ppid = 0;
        if (close_paren && std::sscanf(close_paren + 1, " %c %d", &state, &ppid) == 2 &&
            ppid == parent)
            found.push_back(pid);
    }
    ::closedir(d);
    return found;
}

// True once `pid` is gone (or only a zombie nobody has reaped yet).
bool ends(pid_t pid, int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        std::string stat = "/proc/" + std::to_string(pid) + "/stat";
        FILE *f = std::fopen(stat.c_str(), "r");
        if (!f) return true;
        char buffer[512] = {};
        size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
        std::fclose(f);
        buffer[n] = 0;
        const char *close_paren = std::strrchr(buffer, ')');
        if (close_paren && close_paren[2] == 'Z') return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A song of over an hour at speed 1: a note in every cell of the grid.
std::vector<uint8_t> long_song() {
    std::vector<files::Pair> pairs;
    for (int i = 0; i < 4000; ++i)
        pairs.push_back({static_cast<int16_t>(i % 2 ? 440 : 466), 10000});
    return files::song_file_bytes({0, 3, 5, 0, 1}, pairs);
}

struct WriteRun {
    testing_support::ScratchDir dir;
    VTermTerminal vt{25, 80};
    std::unique_ptr<TerminalChild> child;
    pid_t render = -1;

    WriteRun() {
        testing_support::write_file("LONG.ZMB", long_song());
        std::vector<std::string> argv = {ZIMBRAL_BINARY, "--sound=none", "LONG.ZMB"};
        std::vector<std::string> env = {"TERM=xterm-256color", "PATH=/usr/bin:/bin",
                                        "ZIMBRAL_NO_INTRO=1", "HOME=" + dir.path()};
        child = std::make_unique<TerminalChild>(vt, argv, env, dir.path());
    }
    // W, WAV, OUT: true once the render runs and its child is found.
    bool start_wav() {
        if (!vt.wait_for([&] {
                return vt.mouse_mode() == VTERM_PROP_MOUSE_MOVE &&
                       vt.row_text(23).find("SCALE") != std::string::npos &&
                       vt.cell(24, 79).ch == U'\u2518';
            }))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        vt.unichar('w');
        if (!vt.wait_for_text(20, "Format 1 WAV")) return said("no format question");
        vt.unichar('1');
        vt.key(VTERM_KEY_ENTER);
        if (!vt.wait_for_text(20, "Enter file name")) return said("no name question");
        for (char c : std::string("out")) vt.unichar(static_cast<uint32_t>(c));
        vt.key(VTERM_KEY_ENTER);
        if (!vt.wait_for_text(20, "Writing WAV", 10000)) return said("no progress");
        std::vector<pid_t> found = children_of(child->pid());
        if (found.size() != 1) return said(std::to_string(found.size()) + " children");
        render = found[0];
        return true;
    }
    static bool said(const std::string &what) {
        ADD_FAILURE() << what;
        return false;
    }
    std::set<std::string> names() {
        std::set<std::string> n;
        for (const auto &e : std::filesystem::directory_iterator(dir.path()))
            n.insert(e.path().filename().string());
        return n;
    }
};

TEST(TerminalWrite, ACrashOfTheEditorEndsTheRender) {
    for (int sig : {SIGSEGV, SIGABRT, SIGQUIT, SIGKILL}) {
        SCOPED_TRACE(strsignal(sig));
        WriteRun run;
        ASSERT_TRUE(run.start_wav()) << run.vt.dump();
        run.child->signal_job(sig);
        EXPECT_EQ(run.child->wait_exit(), 128 + sig);
        EXPECT_TRUE(ends(run.render, 5000)) << "the render goes on";
        EXPECT_EQ(run.names(), (std::set<std::string>{"LONG.ZMB"}));
    }
}

// TERM, HUP and INT during the render end it at once: no WAV is written,
// and the program ends with 128 + the signal.
TEST(TerminalWrite, ATerminatingSignalEndsTheRenderAndWritesNothing) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        WriteRun run;
        ASSERT_TRUE(run.start_wav()) << run.vt.dump();
        run.child->signal_job(sig);
        EXPECT_EQ(run.child->wait_exit(), 128 + sig);
        EXPECT_TRUE(ends(run.render, 5000)) << "the render goes on";
        EXPECT_EQ(run.names(), (std::set<std::string>{"LONG.ZMB"}));
    }
}

} // namespace
