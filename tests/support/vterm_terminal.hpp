// A terminal emulator for the tests: libvterm on the master side of a
// pseudo-terminal. Whatever runs on the slave side (a display in this
// process, or a program started on it) draws into libvterm's screen, which
// the test reads back cell by cell with colours; keys and mouse go in
// through libvterm's own encoders, so the program gets what a real terminal
// would send. Header-only: the suites that need it link libvterm.
#pragma once

#include <vterm.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testing_support {

class VTermTerminal {
  public:
    struct Cell {
        char32_t ch = 0; // the cell's (first) character; 0 for an empty cell
        VTermColor fg{}, bg{};
        bool bold = false, blink = false, reverse = false;
    };

    explicit VTermTerminal(int rows = 25, int cols = 80) : rows_(rows), cols_(cols) {
        struct winsize ws {};
        ws.ws_row = static_cast<unsigned short>(rows);
        ws.ws_col = static_cast<unsigned short>(cols);
        if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) {
            master_ = slave_ = -1;
            return;
        }
        fcntl(master_, F_SETFD, FD_CLOEXEC);
        vt_ = vterm_new(rows, cols);
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_enable_altscreen(screen_, 1);
        std::memset(&callbacks_, 0, sizeof callbacks_);
        callbacks_.settermprop = &VTermTerminal::on_termprop;
        callbacks_.movecursor = &VTermTerminal::on_movecursor;
        callbacks_.damage = &VTermTerminal::on_damage;
        vterm_screen_set_callbacks(screen_, &callbacks_, this);
        vterm_screen_reset(screen_, 1);
        vterm_output_set_callback(vt_, &VTermTerminal::on_output, this);
        running_ = true;
        pump_ = std::thread([this] { pump(); });
    }

    ~VTermTerminal() {
        running_ = false;
        if (pump_.joinable()) pump_.join();
        if (vt_) vterm_free(vt_);
        if (slave_ >= 0) close(slave_);
        if (master_ >= 0) close(master_);
    }
    VTermTerminal(const VTermTerminal &) = delete;
    VTermTerminal &operator=(const VTermTerminal &) = delete;

    bool ok() const { return master_ >= 0; }
    int master() const { return master_; }
    int slave() const { return slave_; }

    // ---- Reading the screen ----
    Cell cell(int row, int col) { // 0-based
        std::lock_guard<std::mutex> lock(mutex_);
        VTermScreenCell c;
        vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
        Cell out;
        out.ch = c.chars[0];
        out.fg = c.fg;
        out.bg = c.bg;
        out.bold = c.attrs.bold;
        out.blink = c.attrs.blink;
        out.reverse = c.attrs.reverse;
        return out;
    }
    // A row's text in UTF-8, empty cells as blanks.
    int rows() const { return rows_; }
    std::string row_text(int row, int col = 0, int length = -1) {
        if (length < 0) length = cols_ - col;
        std::string s;
        for (int i = 0; i < length; ++i) {
            Cell c = cell(row, col + i);
            append_utf8(s, c.ch ? c.ch : U' ');
        }
        return s;
    }
    std::string dump() {
        std::string s;
        for (int r = 0; r < rows_; ++r) s += row_text(r) + "\n";
        return s;
    }

    // ---- What the program set ----
    int mouse_mode() { return locked(mouse_mode_); }
    bool altscreen() { return locked(altscreen_); }
    bool cursor_visible() { return locked(cursor_visible_); }
    int cursor_shape() { return locked(cursor_shape_); }
    bool cursor_blink() { return locked(cursor_blink_); }
    VTermPos cursor() { return locked(cursor_); }
    std::string title() { return locked(title_); }
    size_t bytes_seen() { return locked(bytes_seen_); }

    // Waits until the condition holds (checked every few ms), at most
    // timeout_ms; true when it held.
    bool wait_for(const std::function<bool()> &condition, int timeout_ms = 3000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            uint64_t reads = locked(reads_);
            if (condition()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            // Woken by the next read from the program; the short timeout
            // covers conditions that do not depend on the screen.
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait_for(lock, std::chrono::milliseconds(2), [&] { return reads_ != reads; });
        }
    }
    // How many times the emulator's screen has been drawn on.
    uint64_t damage() { return locked(damage_); }
    bool wait_for_text(int row, const std::string &text, int timeout_ms = 3000) {
        return wait_for([&] { return row_text(row).find(text) != std::string::npos; }, timeout_ms);
    }
    // For a writer in this process: once everything it wrote to the slave
    // so far has been through the emulator, returns.
    void sync() {
        std::string mark = "sync-" + std::to_string(++syncs_);
        std::string osc = "\033]2;" + mark + "\a";
        write_all(slave_, osc);
        wait_for([&] { return title() == mark; });
    }

    // ---- Input, through libvterm's encoders ----
    // Everything encoded between begin_batch and end_batch reaches the
    // program in one write (so in one read on its side).
    void begin_batch() { batching_ = true; }
    void end_batch() {
        batching_ = false;
        flush_input();
    }
    void key(VTermKey k, VTermModifier mod = VTERM_MOD_NONE) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            vterm_keyboard_key(vt_, k, mod);
        }
        if (!batching_) flush_input();
    }
    void unichar(uint32_t c, VTermModifier mod = VTERM_MOD_NONE) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            vterm_keyboard_unichar(vt_, c, mod);
        }
        if (!batching_) flush_input();
    }
    void type(const std::string &ascii) {
        for (char c : ascii) unichar(static_cast<unsigned char>(c));
    }
    // Mouse at a 0-based cell; button 1 left, 3 right.
    void mouse_move(int row, int col) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            vterm_mouse_move(vt_, row, col, VTERM_MOD_NONE);
        }
        if (!batching_) flush_input();
    }
    void mouse_button(int button, bool pressed) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            vterm_mouse_button(vt_, button, pressed, VTERM_MOD_NONE);
        }
        if (!batching_) flush_input();
    }
    // Raw bytes, as a terminal might send them.
    void send_raw(const std::string &bytes) { write_all(master_, bytes); }
    // Bytes libvterm's encoders produce, without sending them.
    std::string take_encoded() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string s;
        s.swap(input_);
        return s;
    }
    void hold_input(bool hold) { holding_ = hold; }

    // Feeds bytes to the emulator as if the program had written them.
    void feed(const std::string &bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        vterm_input_write(vt_, bytes.data(), bytes.size());
    }

    // The terminal's new size, as a window manager would set it: the
    // program's foreground process group gets SIGWINCH.
    void resize(int rows, int cols) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            rows_ = rows;
            cols_ = cols;
            vterm_set_size(vt_, rows, cols);
        }
        struct winsize ws {};
        ws.ws_row = static_cast<unsigned short>(rows);
        ws.ws_col = static_cast<unsigned short>(cols);
        ioctl(master_, TIOCSWINSZ, &ws);
    }

    // The terminal modes the program left (the slave side's termios).
    struct termios modes() {
        struct termios t {};
        tcgetattr(slave_, &t);
        return t;
    }

    static void append_utf8(std::string &s, char32_t c) {
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else if (c < 0x800) {
            s += static_cast<char>(0xC0 | (c >> 6));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += static_cast<char>(0xE0 | (c >> 12));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (c >> 18));
            s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    static void write_all(int fd, const std::string &bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }

  private:
    template <typename T> T locked(const T &v) {
        std::lock_guard<std::mutex> lock(mutex_);
        return v;
    }

    void flush_input() {
        if (holding_) return;
        std::string s = take_encoded();
        if (!s.empty()) write_all(master_, s);
    }

    void pump() {
        char buffer[8192];
        while (running_) {
            struct pollfd p = {master_, POLLIN, 0};
            if (::poll(&p, 1, 5) <= 0) continue;
            ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            std::string bytes = repeat_filter(buffer, static_cast<size_t>(n));
            {
                std::lock_guard<std::mutex> lock(mutex_);
                vterm_input_write(vt_, bytes.data(), bytes.size());
                bytes_seen_ += static_cast<size_t>(n);
                ++reads_;
            }
            changed_.notify_all();
        }
    }

    // This libvterm does not know REP (CSI n b, "the last character n more
    // times"), which ncurses uses wherever terminfo offers it, as xterm's
    // does: done here, on the way in.
    std::string repeat_filter(const char *data, size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i) {
            unsigned char c = static_cast<unsigned char>(data[i]);
            if (!escape_.empty()) {
                escape_ += static_cast<char>(c);
                bool csi = escape_.size() >= 2 && escape_[1] == '[';
                bool osc = escape_.size() >= 2 && escape_[1] == ']';
                bool done = false;
                if (escape_.size() == 2 && !csi && !osc)
                    done = true;
                else if (csi && escape_.size() > 2 && c >= 0x40 && c <= 0x7E)
                    done = true;
                else if (osc && (c == 7 || (c == '\\' && escape_[escape_.size() - 2] == 27)))
                    done = true;
                if (!done) continue;
                if (csi && c == 'b' &&
                    escape_.find_first_not_of("0123456789", 2) == escape_.size() - 1) {
                    int count = escape_.size() > 3 ? std::atoi(escape_.c_str() + 2) : 1;
                    for (int k = 0; k < count && k < 1000; ++k) out += last_char_;
                } else {
                    out += escape_;
                }
                escape_.clear();
                continue;
            }
            if (c == 27) {
                escape_ = "\033";
                continue;
            }
            out += static_cast<char>(c);
            if (c >= 0x80 && c < 0xC0)
                last_char_ += static_cast<char>(c);
            else if (c >= 0x20)
                last_char_ = std::string(1, static_cast<char>(c));
        }
        return out;
    }

    static int on_termprop(VTermProp prop, VTermValue *val, void *user) {
        auto *self = static_cast<VTermTerminal *>(user); // called with mutex_ held
        switch (prop) {
        case VTERM_PROP_MOUSE: self->mouse_mode_ = val->number; break;
        case VTERM_PROP_ALTSCREEN: self->altscreen_ = val->boolean; break;
        case VTERM_PROP_CURSORVISIBLE: self->cursor_visible_ = val->boolean; break;
        case VTERM_PROP_CURSORSHAPE: self->cursor_shape_ = val->number; break;
        case VTERM_PROP_CURSORBLINK: self->cursor_blink_ = val->boolean; break;
        case VTERM_PROP_TITLE: self->title_ = val->string ? val->string : ""; break;
        default: break;
        }
        return 1;
    }
    static int on_movecursor(VTermPos pos, VTermPos, int, void *user) {
        static_cast<VTermTerminal *>(user)->cursor_ = pos;
        return 1;
    }
    static int on_damage(VTermRect, void *user) {
        ++static_cast<VTermTerminal *>(user)->damage_;
        return 1;
    }
    static void on_output(const char *s, size_t len, void *user) {
        static_cast<VTermTerminal *>(user)->input_.append(s, len);
    }

    int rows_, cols_;
    int master_ = -1, slave_ = -1;
    VTerm *vt_ = nullptr;
    VTermScreen *screen_ = nullptr;
    VTermScreenCallbacks callbacks_;
    std::mutex mutex_;
    std::thread pump_;
    std::atomic<bool> running_{false};
    std::atomic<bool> batching_{false}, holding_{false};
    std::string input_;
    std::string escape_, last_char_;
    int mouse_mode_ = 0;
    bool altscreen_ = false, cursor_visible_ = true, cursor_blink_ = false;
    int cursor_shape_ = VTERM_PROP_CURSORSHAPE_BLOCK;
    VTermPos cursor_{0, 0};
    std::string title_;
    size_t bytes_seen_ = 0;
    uint64_t damage_ = 0, reads_ = 0;
    std::condition_variable changed_;
    int syncs_ = 0;
};

// A program started on the terminal's slave side the way a shell starts a
// job: in a session of its own with the terminal as controlling terminal,
// in its own process group in the foreground, and with a parent in the same
// session (a tiny shell that waits for it), so that Ctrl-Z stops it.
class TerminalChild {
  public:
    TerminalChild(VTermTerminal &term, const std::vector<std::string> &argv,
                  const std::vector<std::string> &env, const std::string &dir = ".") {
        std::vector<char *> args, envp;
        std::vector<std::string> a = argv, e = env;
        for (auto &s : a) args.push_back(s.data());
        args.push_back(nullptr);
        for (auto &s : e) envp.push_back(s.data());
        envp.push_back(nullptr);
        int fds[2];
        if (pipe(fds) != 0) return;
        int slave = term.slave();
        shell_ = fork();
        if (shell_ == 0) {
            // Only async-signal-safe calls from here to exec.
            close(fds[0]);
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, 0);
            dup2(slave, 1);
            dup2(slave, 2);
            if (chdir(dir.c_str()) != 0) _exit(126);
            signal(SIGTTOU, SIG_IGN);
            pid_t job = fork();
            if (job == 0) {
                setpgid(0, 0);
                tcsetpgrp(0, getpid());
                signal(SIGTTOU, SIG_DFL);
                execve(args[0], args.data(), envp.data());
                _exit(127);
            }
            setpgid(job, job);
            ssize_t w = write(fds[1], &job, sizeof job);
            (void)w;
            close(fds[1]);
            for (;;) {
                int status = 0;
                if (waitpid(job, &status, WUNTRACED) < 0) _exit(125);
                if (WIFSTOPPED(status)) continue; // the test continues it
                tcsetpgrp(0, getpgrp());
                if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
                if (WIFSIGNALED(status)) _exit(128 + WTERMSIG(status));
            }
        }
        close(fds[1]);
        ssize_t r = read(fds[0], &job_, sizeof job_);
        if (r != sizeof job_) job_ = -1;
        close(fds[0]);
    }
    ~TerminalChild() {
        if (shell_ > 0 && !done_) {
            if (job_ > 0) kill(job_, SIGKILL);
            kill(shell_, SIGKILL);
            int st;
            waitpid(shell_, &st, 0);
        }
    }
    TerminalChild(const TerminalChild &) = delete;
    TerminalChild &operator=(const TerminalChild &) = delete;

    pid_t pid() const { return job_; }
    void signal_job(int sig) { kill(job_, sig); }

    // The job's exit status, or 128 + the signal that ended it; -1 when it
    // is still running after timeout_ms.
    int wait_exit(int timeout_ms = 3000) {
        if (done_) return status_;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            int st = 0;
            pid_t r = waitpid(shell_, &st, WNOHANG);
            if (r == shell_) {
                done_ = true;
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 200;
                return status_;
            }
            if (std::chrono::steady_clock::now() > end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // True while the job is stopped (state T in /proc).
    bool stopped() const {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(job_));
        FILE *f = std::fopen(path, "r");
        if (!f) return false;
        char buffer[512] = {};
        size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
        std::fclose(f);
        buffer[n] = 0;
        const char *close_paren = std::strrchr(buffer, ')');
        return close_paren && close_paren[1] == ' ' && close_paren[2] == 'T';
    }

  private:
    pid_t shell_ = -1, job_ = -1;
    bool done_ = false;
    int status_ = -1;
};

} // namespace testing_support

namespace testing_support {
// Debian's base terminfo has no 16-colour xterm: compiles one into `dir`
// (ncurses-term's entry says the same) and returns the directory to put in
// TERMINFO, or "" when tic is not there.
inline std::string compile_16_colour_terminfo(const std::string &dir) {
    std::string source = dir + "/xterm-16color.src";
    FILE *f = std::fopen(source.c_str(), "w");
    if (!f) return "";
    std::fputs("xterm-16color|xterm with 16 colours,\n"
               "\tcolors#16, pairs#256,\n"
               "\tsetab=\\E[%?%p1%{8}%<%t%p1%{40}%+%e%p1%{92}%+%;%dm,\n"
               "\tsetaf=\\E[%?%p1%{8}%<%t%p1%{30}%+%e%p1%{82}%+%;%dm,\n"
               "\tuse=xterm,\n",
               f);
    std::fclose(f);
    std::string out = dir + "/terminfo";
    std::string command = "tic -x -o '" + out + "' '" + source + "' 2>/dev/null";
    return std::system(command.c_str()) == 0 ? out : "";
}
} // namespace testing_support
