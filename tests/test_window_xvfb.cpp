// The program in its window on a virtual X server (Xvfb), used as a person
// would: xdotool moves the pointer, clicks and types, ImageMagick's import
// takes screenshots, and the screen is checked pixel by pixel against the
// console font and the VGA palette.
#include "host/terminal/display.hpp"
#include "host/window/font.hpp"
#include "song/grid.hpp"
#include "support/shell_tools.hpp"
#include "support/testing.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <poll.h>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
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
constexpr int screen_w = 1920, screen_h = 1080;

using testing_support::have;
using testing_support::output_of;

// A virtual X server on a free display, for as long as this lives.
class Xvfb {
  public:
    explicit Xvfb(int w = screen_w, int h = screen_h) {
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
            std::string size = std::to_string(w) + "x" + std::to_string(h) + "x24";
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

// The program started in its window, in `dir`; with `tty`, a terminal's
// device, as its standard input and output (standard error still goes to
// stderr.txt), and a crash leaves no core file behind.
class Program {
  public:
    // The window, with `options` after --window --sound=none, and the
    // environment's `env` (NAME=VALUE) besides; on the terminal `tty` when
    // one is given.
    Program(const std::string &display, const std::string &dir, bool window_option = true,
            std::vector<std::string> options = {}, std::vector<std::string> env = {},
            const std::string &tty = "") {
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (chdir(dir.c_str()) != 0) _exit(126);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, 1);
            dup2(err, 2);
            if (!tty.empty()) {
                int t = open(tty.c_str(), O_RDWR);
                dup2(t, 0);
                dup2(t, 1);
                struct rlimit no_core = {0, 0};
                setrlimit(RLIMIT_CORE, &no_core);
            }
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
            for (std::string &e : env) putenv(e.data());
            std::vector<std::string> args{ZIMBRAL_BINARY};
            if (window_option) args.push_back("--window");
            args.push_back("--sound=none");
            args.insert(args.end(), options.begin(), options.end());
            std::vector<char *> argv;
            for (std::string &a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(ZIMBRAL_BINARY, argv.data());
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
    int w = screen_w, h = screen_h;
    // The pixel as 0xRRGGBB; none that a screen has outside it.
    uint32_t at(int x, int y) const {
        if (x < 0 || y < 0 || x >= w || y >= h || rgb.empty()) return 0xFFFFFFFF;
        size_t i = (static_cast<size_t>(y) * w + x) * 3;
        return rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2];
    }
};

Screenshot screenshot(const std::string &display, int w = screen_w, int h = screen_h) {
    Screenshot s;
    s.w = w;
    s.h = h;
    std::string raw =
        output_of("DISPLAY=" + display + " import -window root -depth 8 rgb:- 2>/dev/null");
    s.rgb.assign(raw.begin(), raw.end());
    if (s.rgb.size() != static_cast<size_t>(w) * h * 3) s.rgb.clear();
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
                                  "--onlyvisible --classname zimbral getwindowgeometry --shell");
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
    std::string found =
        output_of("DISPLAY=" + x.display() +
                  " timeout 10 xdotool search --sync --onlyvisible --classname zimbral");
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

// Whether 1-based screen cell (c, r) of a page shown at twice its size from
// (ox, oy) shows character ch in attribute attr, every pixel.
bool cell_shows(const Screenshot &s, const host::Font &font, int ox, int oy, int c, int r,
                uint8_t ch, uint8_t attr) {
    if (s.rgb.empty()) return false;
    for (int y = 0; y < 32; ++y)
        for (int px = 0; px < 16; ++px) {
            bool lit = font.glyphs[ch][y / 2] & (0x80 >> (px / 2));
            uint32_t want = host::vga_rgb(lit ? attr & 15 : (attr >> 4) & 7);
            if (s.at(ox + 2 * (c - 1) * 8 + px, oy + 2 * (r - 1) * 16 + y) != want) return false;
        }
    return true;
}

// A crash signal in the window keeps the unsaved song, as in a terminal, and
// then dies of it; the terminal the window was started from is left as it
// was (the window never took it), and nothing else is written.
TEST(WindowProgram, ACrashSignalKeepsTheUnsavedSongAndTouchesNothingElse) {
    for (const char *tool : {"Xvfb", "xdotool", "import"})
        if (!have(tool)) GTEST_SKIP() << tool << " is not installed (xvfb, xdotool, imagemagick)";
    std::string error;
    auto font = host::load_psf_font(host::console_font_path, error);
    ASSERT_TRUE(font) << error;
    // The terminal it is started from, in modes of its own.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string tty = ptsname(master);
    int slave = open(tty.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    struct termios before;
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    before.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    before.c_cc[VMIN] = 3;
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &before), 0);
    ASSERT_EQ(tcgetattr(slave, &before), 0);

    testing_support::ScratchDir dir;
    Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    Program program(x.display(), dir.path(), true, {}, {}, tty);
    std::string shell = output_of("DISPLAY=" + x.display() + " timeout 10 xdotool search --sync " +
                                  "--onlyvisible --classname zimbral getwindowgeometry --shell");
    Geometry g;
    size_t at = shell.find("X=");
    ASSERT_NE(at, std::string::npos) << "no window: " << shell;
    std::sscanf(shell.c_str() + at, "X=%d\nY=%d\nWIDTH=%d\nHEIGHT=%d", &g.x, &g.y, &g.w, &g.h);
    auto eventually = [&](uint8_t ch, uint8_t attr) {
        for (int i = 0; i < 100; ++i) {
            if (cell_shows(screenshot(x.display()), *font, g.x, g.y, 30, 10, ch, attr)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    ASSERT_TRUE(eventually(song::empty_char, song::empty_attr)) << "no editor screen";
    std::string xdo = "DISPLAY=" + x.display() + " xdotool ";
    std::system((xdo + "mousemove " + std::to_string(g.x + 2 * (29 * 8 + 4)) + " " +
                 std::to_string(g.y + 2 * (9 * 16 + 8)) + " click 1 mousemove " +
                 std::to_string(g.x + 2 * (59 * 8 + 4)) + " " +
                 std::to_string(g.y + 2 * (14 * 16 + 8)))
                    .c_str()); // and away, for the cell to show without the mouse cursor
    ASSERT_TRUE(eventually(song::note_char, song::note_attr)) << "the click painted no note";

    program.signal(SIGSEGV);
    EXPECT_EQ(program.exit_status(10), 128 + SIGSEGV);

    // The song, kept: a song file whose stream sounds a note.
    std::FILE *f = std::fopen((dir.path() + "/RESCUE1.ZMB").c_str(), "rb");
    ASSERT_TRUE(f) << "the song was not kept";
    std::vector<uint8_t> kept(70000);
    kept.resize(std::fread(kept.data(), 1, kept.size(), f));
    std::fclose(f);
    const std::string signature = "Ortolan Toneworks Consortium Sound File";
    ASSERT_GT(kept.size(), 53u);
    EXPECT_EQ(std::string(kept.begin(), kept.begin() + 39), signature);
    bool sounds = false;
    for (size_t i = 53; i + 4 <= kept.size(); i += 4) {
        int16_t freq = static_cast<int16_t>(kept[i] | kept[i + 1] << 8);
        if (freq == 4) break;
        sounds = sounds || freq > 5;
    }
    EXPECT_TRUE(sounds) << "the kept song holds no note";
    std::ifstream said_file(dir.path() + "/stderr.txt");
    std::string said((std::istreambuf_iterator<char>(said_file)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find("zimbral: Your unsaved song was kept in RESCUE1.ZMB"), std::string::npos)
        << said;

    // Nothing else was written: no other file, and not a byte to the
    // terminal, whose modes are as they were.
    std::set<std::string> files;
    for (const auto &e : std::filesystem::directory_iterator(dir.path()))
        files.insert(e.path().filename().string());
    files.erase("system-leaks.supp"); // the sanitized run's own
    EXPECT_EQ(files, (std::set<std::string>{"RESCUE1.ZMB", "stderr.txt"}));
    struct termios after;
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
    int flags = fcntl(master, F_GETFL);
    fcntl(master, F_SETFL, flags | O_NONBLOCK);
    char byte;
    EXPECT_LE(read(master, &byte, 1), 0) << "the crash wrote to the terminal";
    close(slave);
    close(master);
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

// ---- Steady, true to VGA, at home on any keyboard and screen ----

// The program's window on a server of its own: its id and geometry.
struct Desktop {
    Xvfb x;
    std::unique_ptr<Program> program;
    std::string id;
    Geometry g;
    pid_t window_manager = -1;
    Desktop(int w, int h, const std::string &dir, std::vector<std::string> options = {},
            std::vector<std::string> env = {}, const char *manager = nullptr)
        : x(w, h) {
        if (x.display().empty()) return;
        if (manager) {
            window_manager = fork();
            if (window_manager == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                int null = open("/dev/null", O_RDWR);
                dup2(null, 1);
                dup2(null, 2);
                setenv("DISPLAY", x.display().c_str(), 1);
                execlp(manager, manager, static_cast<char *>(nullptr));
                _exit(127);
            }
            // Up once it names its window on the root window.
            for (int i = 0; i < 100; ++i) {
                if (run("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") !=
                    std::string::npos)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        program = std::make_unique<Program>(x.display(), dir, true, options, env);
        std::string shell =
            output_of("DISPLAY=" + x.display() + " timeout 10 xdotool search --sync " +
                      "--onlyvisible --classname zimbral getwindowgeometry --shell");
        size_t at = shell.find("X=");
        if (at == std::string::npos) return;
        std::sscanf(shell.c_str() + at, "X=%d\nY=%d\nWIDTH=%d\nHEIGHT=%d", &g.x, &g.y, &g.w, &g.h);
        id = shell.substr(shell.find("WINDOW=") + 7);
        id = id.substr(0, id.find('\n'));
        g = geometry();
    }
    ~Desktop() {
        program.reset();
        if (window_manager > 0) {
            kill(window_manager, SIGKILL);
            waitpid(window_manager, nullptr, 0);
        }
    }
    bool up() const { return !id.empty(); }
    std::string run(const std::string &tool_and_args) const {
        return output_of("DISPLAY=" + x.display() + " " + tool_and_args + " 2>&1");
    }
    void xdotool(const std::string &args) const { run("xdotool " + args); }
    std::string property(const char *name) const { return run("xprop -id " + id + " " + name); }
    // Where the window's inside is on the screen (a window manager's frame
    // around it left out).
    Geometry geometry() const {
        Geometry now;
        std::string info = run("xwininfo -id " + id);
        auto field = [&](const char *name, int &v) {
            size_t at = info.find(name);
            if (at != std::string::npos) v = std::atoi(info.c_str() + at + std::strlen(name));
        };
        field("Absolute upper-left X:", now.x);
        field("Absolute upper-left Y:", now.y);
        field("Width:", now.w);
        field("Height:", now.h);
        return now;
    }
};

template <typename Condition> bool eventually(Condition condition, int tries = 100) {
    for (int i = 0; i < tries; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Whether 1-based cell (c, r) of a square page at `scale` from (ox, oy)
// shows character ch in attribute attr, every pixel.
bool square_cell_shows(const Screenshot &s, const host::Font &font, int ox, int oy, int scale,
                       int c, int r, uint8_t ch, uint8_t attr) {
    if (s.rgb.empty()) return false;
    for (int y = 0; y < 16 * scale; ++y)
        for (int px = 0; px < 8 * scale; ++px) {
            bool lit = font.glyphs[ch][y / scale] & (0x80 >> (px / scale));
            uint32_t want = host::vga_rgb(lit ? attr & 15 : (attr >> 4) & 7);
            if (s.at(ox + scale * (c - 1) * 8 + px, oy + scale * (r - 1) * 16 + y) != want)
                return false;
        }
    return true;
}

bool have_tools(std::initializer_list<const char *> tools, std::string &missing) {
    for (const char *t : tools)
        if (!have(t)) missing += std::string(missing.empty() ? "" : ", ") + t;
    return missing.empty();
}

TEST(WindowDesktop, TheTitleNamesTheSongAndMarksItUnsavedAndTheMinimumSizeIsThePage) {
    std::string missing;
    if (!have_tools({"Xvfb", "xdotool", "xprop"}, missing))
        GTEST_SKIP() << missing << " not installed (xvfb, xdotool, x11-utils)";
    testing_support::ScratchDir dir;
    Desktop d(screen_w, screen_h, dir.path());
    ASSERT_TRUE(d.up()) << "no window";
    EXPECT_TRUE(eventually([&] {
        return d.property("_NET_WM_NAME").find("\"NEW \u2014 ZIMBRAL\"") != std::string::npos;
    })) << d.property("_NET_WM_NAME");
    EXPECT_NE(d.property("WM_NORMAL_HINTS").find("minimum size: 640 by 400"), std::string::npos)
        << d.property("WM_NORMAL_HINTS");
    EXPECT_NE(d.property("_NET_WM_ICON").find("48 x 48"), std::string::npos) << "no icon";
    // A note painted: the song is unsaved.
    d.xdotool("mousemove " + std::to_string(d.g.x + 2 * (29 * 8 + 4)) + " " +
              std::to_string(d.g.y + 2 * (9 * 16 + 8)) + " click 1");
    EXPECT_TRUE(eventually([&] {
        return d.property("_NET_WM_NAME").find("\"NEW* \u2014 ZIMBRAL\"") != std::string::npos;
    })) << d.property("_NET_WM_NAME");
}

TEST(WindowDesktop, AltEnterTwiceOnABareServerGivesBackTheSamePixels) {
    std::string missing;
    if (!have_tools({"Xvfb", "xdotool", "import", "xwininfo"}, missing))
        GTEST_SKIP() << missing << " not installed (xvfb, xdotool, imagemagick)";
    std::string error;
    auto font = host::load_psf_font(host::console_font_path, error);
    ASSERT_TRUE(font) << error;
    testing_support::ScratchDir dir;
    Desktop d(screen_w, screen_h, dir.path());
    ASSERT_TRUE(d.up()) << "no window";
    ASSERT_EQ(d.g.w, 1280);
    Screenshot before;
    ASSERT_TRUE(eventually([&] {
        before = screenshot(d.x.display());
        return square_cell_shows(before, *font, d.g.x, d.g.y, 2, 30, 10, song::empty_char,
                                 song::empty_attr);
    })) << "no editor screen";
    d.xdotool("mousemove 5 5"); // the mouse cursor out of the page, where it stays
    ASSERT_TRUE(eventually([&] {
        before = screenshot(d.x.display());
        return square_cell_shows(before, *font, d.g.x, d.g.y, 2, 30, 10, song::empty_char,
                                 song::empty_attr);
    }));
    before = screenshot(d.x.display());

    // No window manager: the window covers the screen by itself, the page
    // at the largest whole scale that fits, in the middle.
    d.xdotool("key alt+Return");
    EXPECT_TRUE(eventually([&] {
        Geometry now = d.geometry();
        return now.x == 0 && now.y == 0 && now.w == screen_w && now.h == screen_h;
    })) << "not fullscreen";
    EXPECT_TRUE(eventually([&] {
        Screenshot s = screenshot(d.x.display());
        int scale = std::min(screen_w / 640, screen_h / 400);
        return square_cell_shows(s, *font, (screen_w - 640 * scale) / 2,
                                 (screen_h - 400 * scale) / 2, scale, 30, 10, song::empty_char,
                                 song::empty_attr);
    })) << "the fullscreen page is not whole and centred";

    d.xdotool("key alt+Return");
    EXPECT_TRUE(eventually([&] {
        Geometry now = d.geometry();
        return now.x == d.g.x && now.y == d.g.y && now.w == d.g.w && now.h == d.g.h;
    })) << "not back to its size";
    EXPECT_TRUE(eventually([&] { return screenshot(d.x.display()).rgb == before.rgb; }))
        << "the pixels are not those before";
}

TEST(WindowDesktop, WithAWindowManagerAltEnterIsItsFullscreenAndBackToTheSamePixels) {
    std::string missing;
    if (!have_tools({"Xvfb", "xdotool", "import", "xprop", "xwininfo", "jwm"}, missing))
        GTEST_SKIP() << missing << " not installed (xvfb, xdotool, imagemagick, x11-utils, jwm)";
    std::string error;
    auto font = host::load_psf_font(host::console_font_path, error);
    ASSERT_TRUE(font) << error;
    testing_support::ScratchDir dir;
    Desktop d(screen_w, screen_h, dir.path(), {}, {}, "jwm");
    ASSERT_TRUE(d.up()) << "no window";
    d.xdotool("mousemove 5 5");
    Screenshot before;
    ASSERT_TRUE(eventually([&] {
        before = screenshot(d.x.display());
        return square_cell_shows(before, *font, d.g.x, d.g.y, d.g.w / 640, 30, 10, song::empty_char,
                                 song::empty_attr);
    })) << "no editor screen";
    d.xdotool("windowactivate --sync " + d.id + " key alt+Return");
    EXPECT_TRUE(eventually([&] {
        Geometry now = d.geometry();
        return now.w == screen_w && now.h == screen_h;
    })) << "not fullscreen";
    EXPECT_TRUE(eventually([&] {
        return square_cell_shows(screenshot(d.x.display()), *font, 320, 140, 2, 30, 10,
                                 song::empty_char, song::empty_attr);
    })) << "the fullscreen page is not whole and centred";
    d.xdotool("mousemove 5 5 key alt+Return");
    EXPECT_TRUE(eventually([&] {
        Geometry now = d.geometry();
        return now.x == d.g.x && now.y == d.g.y && now.w == d.g.w && now.h == d.g.h;
    })) << "not back to its size";
    EXPECT_TRUE(eventually([&] { return screenshot(d.x.display()).rgb == before.rgb; }))
        << "the pixels are not those before";
}

TEST(WindowDesktop, OnA4kScreenTheWindowOpensAtFourTimesThePage) {
    if (!have("Xvfb") || !have("xdotool") || !have("xwininfo"))
        GTEST_SKIP() << "xvfb, xdotool, x11-utils not installed";
    testing_support::ScratchDir dir;
    Desktop d(3840, 2160, dir.path());
    ASSERT_TRUE(d.up()) << "no window";
    EXPECT_EQ(d.g.w, 4 * 640);
    EXPECT_EQ(d.g.h, 4 * 400);
}

// The VGA look at twice its 720 x 540: 9-dot cells, whole across and down
// (1440 x 800), then smooth to 1080 lines. The middle of each page pixel's
// place on the screen shows that pixel exactly.
TEST(WindowDesktop, TheVgaLookDrawsNineDotCellsAtFourToThree) {
    std::string missing;
    if (!have_tools({"Xvfb", "xdotool", "import", "xprop"}, missing))
        GTEST_SKIP() << missing << " not installed (xvfb, xdotool, imagemagick, x11-utils)";
    std::string error;
    auto font = host::load_psf_font(host::console_font_path, error);
    ASSERT_TRUE(font) << error;
    testing_support::ScratchDir dir;
    const int sw = 2560, sh = 1600;
    Desktop d(sw, sh, dir.path(), {"--look=vga"});
    ASSERT_TRUE(d.up()) << "no window";
    ASSERT_EQ(d.g.w, 1440);
    ASSERT_EQ(d.g.h, 1080);
    EXPECT_NE(d.property("WM_NORMAL_HINTS").find("minimum size: 720 by 540"), std::string::npos)
        << d.property("WM_NORMAL_HINTS");
    d.xdotool("mousemove 5 5");
    // Cell (c, r) in character ch and attribute attr, the ninth column as a
    // VGA draws it.
    auto shows = [&](const Screenshot &s, int c, int r, uint8_t ch, uint8_t attr) {
        if (s.rgb.empty()) return false;
        for (int line = 0; line < 16; ++line) {
            int py = (r - 1) * 16 + line;
            int y = d.g.y + static_cast<int>(py * 2.7 + 1.35);
            uint8_t bits = font->glyphs[ch][line];
            for (int dot = 0; dot < 9; ++dot) {
                bool lit =
                    dot < 8 ? (bits & (0x80 >> dot)) : (ch >= 0xC0 && ch <= 0xDF && (bits & 1));
                uint32_t want = host::vga_rgb(lit ? attr & 15 : (attr >> 4) & 7);
                int x = d.g.x + 2 * ((c - 1) * 9 + dot);
                if (s.at(x, y) != want || s.at(x + 1, y) != want) return false;
            }
        }
        return true;
    };
    struct Cell {
        int c, r;
        uint8_t ch;
    } cells[] = {
        {1, 4, 0xC6}, // the frame's joints and lines: the ninth column repeats
        {2, 4, 0xCD},   {14, 4, 0xD1},
        {14, 22, 0xCF}, {80, 4, 0xB5}, // outside 0xC0 to 0xDF: the ninth column is the background
        {14, 10, 0xB3},
    };
    Screenshot s;
    EXPECT_TRUE(eventually([&] {
        s = screenshot(d.x.display(), sw, sh);
        return shows(s, 30, 10, song::empty_char, song::empty_attr);
    })) << "no editor screen in 9-dot cells";
    for (const Cell &c : cells)
        EXPECT_TRUE(shows(s, c.c, c.r, c.ch, 0x1F)) << "cell " << c.c << ", " << c.r;
    // The mouse lands in the cell it points at.
    d.xdotool("mousemove " + std::to_string(d.g.x + 2 * (29 * 9 + 4)) + " " +
              std::to_string(d.g.y + static_cast<int>((9 * 16 + 8) * 2.7)) + " click 1");
    EXPECT_TRUE(eventually([&] {
        return shows(screenshot(d.x.display(), sw, sh), 30, 10, song::note_char,
                     (song::note_attr & 0x77) ^ 0x77) || // under the mouse cursor
               shows(screenshot(d.x.display(), sw, sh), 30, 10, song::note_char, song::note_attr);
    })) << "the click did not paint cell 30, 10";
}

// While a song plays, every frame presented shows the playhead, those the
// mouse's moves bring between the pauses too.
TEST(WindowDesktop, ThePlayheadIsInEveryFramePresentedWhileASongPlays) {
    if (!have("Xvfb") || !have("xdotool") || !have("xwininfo"))
        GTEST_SKIP() << "xvfb, xdotool, x11-utils not installed";
    testing_support::ScratchDir dir;
    std::string log = dir.path() + "/presents.txt";
    Desktop d(screen_w, screen_h, dir.path(), {}, {"ZIMBRAL_PRESENT_LOG=" + log});
    ASSERT_TRUE(d.up()) << "no window";
    auto at = [&](int c, int r) {
        return std::to_string(d.g.x + 2 * ((c - 1) * 8 + 4)) + " " +
               std::to_string(d.g.y + 2 * ((r - 1) * 16 + 8));
    };
    std::string clicks;
    for (int c = 16; c <= 30; ++c) clicks += " mousemove " + at(c, 10) + " click 1 sleep 0.06";
    d.xdotool(clicks);
    d.xdotool("mousemove " + at(5, 23) + " key p");
    std::string moves;
    for (int i = 0; i < 40; ++i)
        moves += " mousemove " + at(3 + i % 10, 23 + i % 2) + " sleep 0.025";
    d.xdotool(moves);
    d.xdotool("key s");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<unsigned> frames;
    if (FILE *f = std::fopen(log.c_str(), "r")) {
        unsigned layers;
        while (std::fscanf(f, "%u", &layers) == 1) frames.push_back(layers);
        std::fclose(f);
    }
    size_t first = frames.size(), last = 0;
    for (size_t i = 0; i < frames.size(); ++i)
        if (frames[i] & 1) {
            first = std::min(first, i);
            last = i;
        }
    ASSERT_LT(first, frames.size()) << "no frame showed the playhead";
    int with = 0, without = 0;
    for (size_t i = first; i <= last; ++i) (frames[i] & 1 ? with : without)++;
    std::string seen;
    for (size_t i = first; i <= last; ++i) seen += std::to_string(frames[i]);
    EXPECT_EQ(without, 0) << with << " frames with the playhead: " << seen;
    EXPECT_GE(with, 10); // 15 cells at 32 a second, and the mouse cursor moving
}

// With a French layout the key where a US keyboard has Z (which types w)
// is the octave's C in K mode.
TEST(WindowDesktop, WithAFrenchLayoutTheKeyAtUsZIsTheOctavesC) {
    std::string missing;
    if (!have_tools({"Xvfb", "xdotool", "import", "setxkbmap"}, missing))
        GTEST_SKIP() << missing << " not installed (xvfb, xdotool, imagemagick, x11-xkb-utils)";
    std::string error;
    auto font = host::load_psf_font(host::console_font_path, error);
    ASSERT_TRUE(font) << error;
    testing_support::ScratchDir dir;
    Desktop d(screen_w, screen_h, dir.path());
    ASSERT_TRUE(d.up()) << "no window";
    d.run("setxkbmap fr");
    ASSERT_NE(d.run("setxkbmap -query").find("fr"), std::string::npos) << "no French layout";
    d.xdotool("mousemove 5 5");
    ASSERT_TRUE(eventually([&] {
        return square_cell_shows(screenshot(d.x.display()), *font, d.g.x, d.g.y, 2, 30, 10,
                                 song::empty_char, song::empty_attr);
    })) << "no editor screen";
    // K, the cursor down to pitch row 12 (a C, two below the window's top
    // row), then the key w is on with this layout: US Z's place.
    d.xdotool("key k");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    d.xdotool("key Down sleep 0.1 key Down sleep 0.1 key w");
    EXPECT_TRUE(eventually([&] {
        return square_cell_shows(screenshot(d.x.display()), *font, d.g.x, d.g.y, 2, 16, 8,
                                 song::note_char, song::note_attr);
    })) << "no C in the cursor's column";
}

} // namespace
