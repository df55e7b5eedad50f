// The program in its window on a virtual X server (Xvfb), used as a person
// would: xdotool moves the pointer, clicks and types, ImageMagick's import
// takes screenshots, and the screen is checked pixel by pixel against the
// console font and the VGA palette.
#include "host/terminal/display.hpp"
#include "host/window/font.hpp"
#include "song/grid.hpp"
#include "support/testing.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// A sanitized build: the program's own code is checked, not the system's
// OpenGL, which is left out (its libraries are unloaded with their leaks
// unnamed, and its threads are not ours).
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZIMBRAL_SANITIZED 1
#endif
#endif
#if !defined(ZIMBRAL_SANITIZED) && (defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__))
#define ZIMBRAL_SANITIZED 1
#endif

namespace {
constexpr int screen_w = 1600, screen_h = 1000;

bool have(const char *tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string output_of(const std::string &cmd) {
    std::string out;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// A virtual X server on a free display, for as long as this lives.
class Xvfb {
  public:
    Xvfb() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL); // gone with the test, however it ends
            close(fds[0]);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            std::string fd = std::to_string(fds[1]);
            std::string size = std::to_string(screen_w) + "x" + std::to_string(screen_h) + "x24";
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", size.c_str(),
                   "-nolisten", "tcp", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes its display number once it is ready.
        std::string number;
        struct pollfd p = {fds[0], POLLIN, 0};
        char c;
        while (::poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~Xvfb() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string &display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

// The program started in its window, in `dir`.
class Program {
  public:
    Program(const std::string &display, const std::string &dir, bool window_option = true) {
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (chdir(dir.c_str()) != 0) _exit(126);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, 1);
            dup2(err, 2);
            setenv("DISPLAY", display.c_str(), 1);
#if ZIMBRAL_SANITIZED
            // No OpenGL, and libdbus's own leak (SDL asks D-Bus about the
            // screen saver) set aside.
            setenv("SDL_RENDER_DRIVER", "software", 1);
            setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
            if (FILE *f = std::fopen("system-leaks.supp", "w")) {
                std::fputs("leak:libdbus-1.so\n", f);
                std::fclose(f);
            }
            std::string lsan = "suppressions=" + dir + "/system-leaks.supp";
            setenv("LSAN_OPTIONS", lsan.c_str(), 1);
#endif
            setenv("ZIMBRAL_NO_INTRO", "1", 1);
            unsetenv("SDL_VIDEODRIVER");
            if (window_option)
                execl(ZIMBRAL_BINARY, ZIMBRAL_BINARY, "--window", "--sound=none",
                      static_cast<char *>(nullptr));
            else
                execl(ZIMBRAL_BINARY, ZIMBRAL_BINARY, "--sound=none", static_cast<char *>(nullptr));
            _exit(127);
        }
    }
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    void signal(int sig) {
        if (pid_ > 0) kill(pid_, sig);
    }
    // The exit status within `seconds`, or -1.
    int exit_status(double seconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            int status;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

  private:
    pid_t pid_ = -1;
};

struct Screenshot {
    std::vector<uint8_t> rgb;
    // The pixel as 0xRRGGBB; none that a screen has outside it.
    uint32_t at(int x, int y) const {
        if (x < 0 || y < 0 || x >= screen_w || y >= screen_h) return 0xFFFFFFFF;
        size_t i = (static_cast<size_t>(y) * screen_w + x) * 3;
        return rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2];
    }
};

Screenshot screenshot(const std::string &display) {
    Screenshot s;
    std::string raw =
        output_of("DISPLAY=" + display + " import -window root -depth 8 rgb:- 2>/dev/null");
    s.rgb.assign(raw.begin(), raw.end());
    if (s.rgb.size() != static_cast<size_t>(screen_w) * screen_h * 3) s.rgb.clear();
    return s;
}

struct Geometry {
    int x = -1, y = -1, w = 0, h = 0;
};

TEST(WindowProgram, ClickAGridCellThenXAndYUnderAnXServer) {
    for (const char *tool : {"Xvfb", "xdotool", "import"})
        if (!have(tool)) GTEST_SKIP() << tool << " is not installed (xvfb, xdotool, imagemagick)";
    std::string error;
    auto font = host::load_psf_font(host::console_font_path, error);
    ASSERT_TRUE(font) << error;
    testing_support::ScratchDir dir;
    Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    std::string xdo = "DISPLAY=" + x.display() + " xdotool ";
    Program program(x.display(), dir.path());

    Geometry g;
    std::string shell = output_of("DISPLAY=" + x.display() + " timeout 10 xdotool search --sync " +
                                  "--onlyvisible --name ZIMBRAL getwindowgeometry --shell");
    size_t at = shell.find("X=");
    ASSERT_NE(at, std::string::npos) << "no window: " << shell;
    std::sscanf(shell.c_str() + at, "X=%d\nY=%d\nWIDTH=%d\nHEIGHT=%d", &g.x, &g.y, &g.w, &g.h);
    std::string id = shell.substr(shell.find("WINDOW=") + 7);
    id = id.substr(0, id.find('\n'));
    int ox = g.x, oy = g.y;        // where the page is on the screen, at twice its size
    ASSERT_EQ(g.w, 1280) << shell; // twice the page, which this screen has room for
    ASSERT_EQ(g.h, 800) << shell;
    // The middle of 1-based screen cell (c, r), on the screen.
    auto sx = [&](int c) { return ox + 2 * ((c - 1) * 8 + 4); };
    auto sy = [&](int r) { return oy + 2 * ((r - 1) * 16 + 8); };
    // Whether cell (c, r) shows character ch in attribute attr, every pixel.
    auto shows = [&](const Screenshot &s, int c, int r, uint8_t ch, uint8_t attr) {
        if (s.rgb.empty()) return false;
        for (int y = 0; y < 32; ++y)
            for (int px = 0; px < 16; ++px) {
                bool lit = font->glyphs[ch][y / 2] & (0x80 >> (px / 2));
                uint32_t want = host::vga_rgb(lit ? attr & 15 : (attr >> 4) & 7);
                if (s.at(ox + 2 * (c - 1) * 8 + px, oy + 2 * (r - 1) * 16 + y) != want)
                    return false;
            }
        return true;
    };
    auto eventually = [&](auto condition) {
        for (int i = 0; i < 100; ++i) {
            if (condition(screenshot(x.display()))) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };

    ASSERT_TRUE(eventually([&](const Screenshot &s) {
        return shows(s, 30, 10, song::empty_char, song::empty_attr);
    })) << "no editor screen";
    std::system((xdo + "mousemove " + std::to_string(sx(30)) + " " + std::to_string(sy(10)) +
                 " click 1 mousemove " + std::to_string(sx(60)) + " " + std::to_string(sy(15)))
                    .c_str());
    EXPECT_TRUE(eventually([&](const Screenshot &s) {
        return shows(s, 30, 10, song::note_char, song::note_attr) &&
               shows(s, 31, 10, song::empty_char, song::empty_attr) &&
               shows(s, 30, 11, song::empty_char, song::empty_attr);
    })) << "the clicked cell holds no note";

    // Resized, the page keeps its scale, centred on black.
    std::system((xdo + "windowsize " + id + " 1400 880").c_str());
    ox = g.x + 60;
    oy = g.y + 40;
    EXPECT_TRUE(eventually([&](const Screenshot &s) {
        return shows(s, 30, 10, song::note_char, song::note_attr) &&
               s.at(g.x + 59, g.y + 39) == 0 && s.at(g.x + 1399, g.y + 879) == 0;
    })) << "the resized window does not show the page at twice its size in the middle";

    std::system((xdo + "key x").c_str());
    // "EXIT, are you sure ?" in yellow on the message line.
    EXPECT_TRUE(eventually([&](const Screenshot &s) {
        return shows(s, 16, 21, 'E', 0x1E) && shows(s, 17, 21, 'X', 0x1E);
    })) << "no EXIT question";
    std::system((xdo + "key y").c_str());
    EXPECT_EQ(program.exit_status(10), 0);
}

// Started with no terminal (as from a desktop menu) while there is a
// display, the program opens its window by itself.
TEST(WindowProgram, WithoutATerminalTheWindowOpensByItselfAndATermSignalKeepsTheSong) {
    for (const char *tool : {"Xvfb", "xdotool"})
        if (!have(tool)) GTEST_SKIP() << tool << " is not installed (xvfb, xdotool)";
    testing_support::ScratchDir dir;
    Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    Program program(x.display(), dir.path(), false);
    std::string found = output_of("DISPLAY=" + x.display() +
                                  " timeout 10 xdotool search --sync --onlyvisible --name ZIMBRAL");
    ASSERT_FALSE(found.empty()) << "no window";
    // Ended from outside after a note was painted, it keeps the song, as in
    // a terminal.
    std::string xdo = "DISPLAY=" + x.display() + " xdotool ";
    std::string window = found.substr(0, found.find('\n'));
    std::system((xdo + "mousemove --window " + window + " 476 296 click 1").c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(1000)); // the click taken
    program.signal(SIGTERM);
    EXPECT_EQ(program.exit_status(10), 128 + SIGTERM);
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/RESCUE1.ZMB")) << "the song was not kept";
}

TEST(WindowProgram, WithoutADisplayTheWindowOptionSaysSoAndFails) {
    testing_support::ScratchDir dir;
    std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER '" +
                      std::string(ZIMBRAL_BINARY) +
                      "' --window --sound=none </dev/null 2>&1; echo status=$?";
    std::string out = output_of(cmd);
    EXPECT_NE(out.find("zimbral: no display to open a window on"), std::string::npos) << out;
    EXPECT_NE(out.find("status=1"), std::string::npos) << out;
}

} // namespace
