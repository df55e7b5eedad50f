#include "host/terminal/terminal.hpp"

#include "host/entry.hpp"
#include "host/frame.hpp"
#include "host/signals.hpp"
#include "host/sound/sound.hpp"
#include "host/terminal/cp437.hpp"
#include "host/tick_thread.hpp"
#include "pc/video.hpp"
#include "shell/facade.hpp"

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace host {

namespace {
// How long one look at the terminal's input stands for the program's polls.
constexpr uint64_t look_again_ns = 1000000;

// The shell's terminal modes back, once the output is drained; a signal that
// ends the program may break off the drain, never the restore.
void give_back_modes(int fd, const struct termios &modes) {
    while (tcsetattr(fd, TCSADRAIN, &modes) != 0 && errno == EINTR) {
    }
}
} // namespace

std::unique_ptr<TerminalHost> TerminalHost::open(const Options &options, std::string &error) {
    std::unique_ptr<TerminalHost> h(new TerminalHost);
    h->options_ = options;
    h->have_shell_modes_ = tcgetattr(options.out_fd, &h->shell_modes_) == 0;
    h->display_ = Display::open(options.in_fd, options.out_fd, options.term, error);
    if (!h->display_) return nullptr;
    h->mouse_reports_ = options.mouse && h->display_->reports_mouse();
    if (h->mouse_reports_) h->display_->set_mouse_reports(true);
    if (options.signals && h->have_shell_modes_)
        signals::arm_crash_restore(options.out_fd, h->display_->restore_sequence(),
                                   h->shell_modes_);
    return h;
}

TerminalHost::~TerminalHost() {
    release();
}

void TerminalHost::release() {
    if (!display_ || !display_->taken()) return;
    if (options_.signals) signals::disarm_crash_restore();
    display_->release();
    if (have_shell_modes_) give_back_modes(options_.out_fd, shell_modes_);
}

uint64_t TerminalHost::now_ns() {
    return steady_now_ns();
}

void TerminalHost::refresh() {
    compose_current(frame_);
    bool same = shown_valid_ && !display_->whole_pending() && frame_.cursor == shown_.cursor &&
                frame_.cursor_col == shown_.cursor_col && frame_.cursor_row == shown_.cursor_row &&
                std::memcmp(frame_.cells, shown_.cells, sizeof frame_.cells) == 0;
    if (same) return;
    display_->show(frame_);
    shown_ = frame_;
    shown_valid_ = display_->taken();
}

void TerminalHost::take_events(std::vector<InputEvent> &events) {
    uint64_t now = now_ns();
    if (display_->too_small()) {
        // Nothing acts on a screen the user cannot see.
        input_.clear();
        events.clear();
        return;
    }
    for (const InputEvent &e : events) {
        if (e.kind == InputEvent::Kind::mouse) {
            input_.add_report(e.x, e.y, e.buttons, now);
        } else if (!input_.add_key(e.key)) {
            // One alert for a flood: none again while it goes on.
            if (last_drop_ns_ == 0 || now - last_drop_ns_ > 1000000000) display_->alert();
            last_drop_ns_ = now;
        }
    }
    events.clear();
}

void TerminalHost::read_input() {
    uint8_t buffer[4096];
    ssize_t n = read(options_.in_fd, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        input_closed_ = true; // the terminal has gone
        return;
    }
    if (n < 0) return;
    std::vector<InputEvent> &events = events_;
    decoder_.feed(buffer, static_cast<size_t>(n), now_ns(), events);
    take_events(events);
}

// Every event gpm has for us, and no more: a read waits for the next one.
void TerminalHost::read_gpm() {
    std::vector<InputEvent> events;
    struct pollfd fd = {options_.gpm ? options_.gpm->fd() : -1, POLLIN, 0};
    for (int n = 0; n < 256 && fd.fd >= 0 && ::poll(&fd, 1, 0) > 0; ++n) {
        Gpm_Event e{};
        if (options_.gpm->next(e) <= 0) break; // gone: the keyboard still works
        gpm_decoder_.decode(e, events);
        fd.fd = options_.gpm->fd();
    }
    take_events(events);
}

void TerminalHost::measure() {
    struct winsize ws;
    if (ioctl(options_.out_fd, TIOCGWINSZ, &ws) == 0)
        display_->resize(ws.ws_row, ws.ws_col);
    else
        display_->resize(0, 0);
    if (display_->too_small()) {
        input_.clear();
    }
}

void TerminalHost::suspend() {
    if (options_.sound) options_.sound->silence();
    signals::disarm_crash_restore();
    display_->release();
    if (have_shell_modes_) give_back_modes(options_.out_fd, shell_modes_);
    signals::stop_self();
    // Continued: the terminal may have changed size meanwhile.
    display_->retake();
    if (have_shell_modes_)
        signals::arm_crash_restore(options_.out_fd, display_->restore_sequence(), shell_modes_);
    measure();
}

void TerminalHost::handle_signals() {
    signals::Pending p = signals::take();
    if (input_closed_) p.quit = true;
    if (p.quit && !exiting_) {
        // Ends through the exit handlers, as a fatal error would, once an
        // unsaved song is kept; the host's caller gives the terminal back.
        exiting_ = true;
        input_.clear();
        shell::terminate(p.quit_signal ? 128 + p.quit_signal : 1);
    }
    if (p.stop)
        suspend();
    else if (p.resume)
        display_->reassert();
    if (p.resize) measure();
}

// Sleeps in poll(2) until input or a signal comes, or until `until_ns`;
// reads what came.
void TerminalHost::sleep_until(uint64_t until_ns) {
    uint64_t now = now_ns();
    uint64_t wake = until_ns;
    if (auto d = decoder_.deadline()) wake = std::min(wake, *d);
    if (auto d = input_.deadline()) wake = std::min(wake, *d);
    struct timespec timeout {};
    struct timespec *tp = nullptr;
    if (wake != pc::forever) {
        uint64_t left = wake > now ? wake - now : 0;
        timeout.tv_sec = static_cast<time_t>(left / 1000000000u);
        timeout.tv_nsec = static_cast<long>(left % 1000000000u);
        tp = &timeout;
    }
    // A descriptor of -1 is left out by poll(2).
    struct pollfd fds[3] = {{input_closed_ ? -1 : options_.in_fd, POLLIN, 0},
                            {options_.signals ? signals::wake_fd() : -1, POLLIN, 0},
                            {options_.gpm ? options_.gpm->fd() : -1, POLLIN, 0}};
    int r = ppoll(fds, 3, tp, nullptr);
    looked_ns_ = now_ns();
    if (r > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) read_input();
    if (r > 0 && (fds[1].revents & POLLIN)) signals::drain();
    if (r > 0 && fds[2].revents) read_gpm();
    std::vector<InputEvent> &events = events_;
    decoder_.expire(now_ns(), events);
    take_events(events);
}

void TerminalHost::wait(uint64_t until_ns, bool wake_on_input) {
    for (;;) {
        if (options_.signals || input_closed_) handle_signals();
        if (input_.deliver(now_ns()) && wake_on_input) return;
        if (now_ns() >= until_ns) return;
        refresh();
        sleep_until(until_ns);
    }
}

void TerminalHost::poll() {
    if (options_.signals || input_closed_) handle_signals();
    // The program asks several times in a row (a key? the mouse?): one look
    // at the terminal serves them all for a moment.
    uint64_t now = now_ns();
    struct pollfd fd = {options_.in_fd, POLLIN, 0};
    if (!input_closed_ && now - looked_ns_ >= look_again_ns) {
        looked_ns_ = now;
        if (::poll(&fd, 1, 0) > 0) read_input();
    }
    read_gpm();
    std::vector<InputEvent> &events = events_;
    decoder_.expire(now_ns(), events);
    take_events(events);
    input_.deliver(now_ns());
    refresh();
}

std::string screen_text(const uint8_t *page) {
    std::vector<std::string> lines;
    for (int row = 0; row < pc::video::rows; ++row) {
        int end = pc::video::columns;
        while (end > 0) {
            uint8_t ch = page[(row * pc::video::columns + end - 1) * 2];
            if (ch != ' ' && ch != 0) break;
            --end;
        }
        std::string line;
        for (int col = 0; col < end; ++col)
            cp437::append_utf8(line, page[(row * pc::video::columns + col) * 2]);
        lines.push_back(line);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::string out;
    for (const std::string &l : lines) out += l + "\n";
    return out;
}

namespace {
// Without a terminal we can drive: the wall clock and no input. Without a
// mouse the program ends at once anyway.
class PlainHost final : public pc::Host {
  public:
    uint64_t now_ns() override { return steady_now_ns(); }
    void wait(uint64_t until_ns, bool) override {
        while (steady_now_ns() < until_ns) {
            uint64_t left = until_ns - steady_now_ns();
            std::this_thread::sleep_for(
                std::chrono::nanoseconds(std::min<uint64_t>(left, 100000000)));
        }
    }
    void poll() override {}
};

// The screen is drawn in UTF-8 whatever the environment says.
bool utf8_locale() {
    std::setlocale(LC_ALL, "");
    const char *codeset = nl_langinfo(CODESET);
    if (codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0))
        return true;
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) return false;
    codeset = nl_langinfo(CODESET);
    return codeset && std::strcmp(codeset, "UTF-8") == 0;
}

} // namespace

namespace {
bool linux_console(const std::string &term) {
    return term == "linux" || term.rfind("linux-", 0) == 0;
}

// Where a mouse works, for the user the program has to send away.
constexpr const char *mouse_remedy =
    "it works in an xterm-compatible terminal (xterm, GNOME Terminal, Konsole, tmux), "
    "through ssh -t, on the Linux console with gpm, or as zimbral --window";
} // namespace

int terminal_main(int argc, char **argv, SoundMode mode) {
    if (!utf8_locale()) {
        std::fprintf(stderr, "zimbral: needs a UTF-8 locale, and C.UTF-8 is not installed\n");
        return 1;
    }
    const char *term_env = std::getenv("TERM");
    std::string term = term_env ? term_env : "";
    // Why the program gets no mouse driver, when it does not.
    std::string no_mouse;
    if (!isatty(STDIN_FILENO))
        no_mouse = "standard input is not a terminal";
    else if (!isatty(STDOUT_FILENO))
        no_mouse = "standard output is not a terminal";
    else if (term.empty())
        no_mouse = "TERM is not set";
    else if (term == "dumb")
        no_mouse = "TERM=dumb has no screen to draw on";
    Display::Description described;
    if (no_mouse.empty()) {
        described = Display::describe(term, STDOUT_FILENO);
        if (!described.known)
            no_mouse = "terminfo has no usable entry for TERM=" + term;
        else if (!described.reports_mouse && !linux_console(term))
            no_mouse =
                "TERM=" + term + " does not report the mouse (its terminfo entry has no kmous)";
    }

    // Only a terminal that can report the mouse, or the Linux console with
    // gpm, gives the program a mouse driver; without one the program says so
    // and ends, and we need not take the screen for that.
    std::unique_ptr<TerminalHost> terminal;
    std::unique_ptr<GpmConnection> gpm;
    PlainHost plain;
    HostHooks hooks;
    hooks.signals = no_mouse.empty();
    hooks.open = [&](SoundOutput &sound) {
        // gpm after the signals, which it would otherwise replace.
        if (no_mouse.empty() && linux_console(term)) gpm = open_gpm(no_mouse);
        if (no_mouse.empty()) {
            TerminalHost::Options o;
            o.term = term;
            o.sound = &sound;
            o.gpm = gpm.get();
            o.mouse = !gpm;
            std::string error;
            terminal = TerminalHost::open(o, error);
            if (!terminal) {
                std::fprintf(stderr, "zimbral: %s\n", error.c_str());
                no_mouse = "the terminal could not be taken";
            }
        }
        Opened opened;
        if (terminal) {
            opened.host = terminal.get();
            return opened;
        }
        gpm.reset();
        opened.host = &plain;
        opened.mouse = false;
        opened.signals = false;
        return opened;
    };
    hooks.close = [&] {
        if (!terminal) return;
        terminal->release();
        terminal.reset();
        gpm.reset();
    };
    hooks.say = [&] {
        std::string text = screen_text(pc::video::text_page());
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        if (!no_mouse.empty())
            std::fprintf(stderr, "zimbral: no mouse: %s; %s\n", no_mouse.c_str(), mouse_remedy);
    };
    return run_program(argc, argv, mode, hooks);
}

} // namespace host
