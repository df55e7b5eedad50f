#include "host/window/window.hpp"

#include "host/entry.hpp"
#include "host/signals.hpp"
#include "host/tick_thread.hpp"
#include "host/window/icon.hpp"
#include "host/window/keys.hpp"
#include "pc/mouse_driver.hpp"
#include "shell/facade.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace host {

namespace {
constexpr uint8_t scan_x = 0x2D;
constexpr uint64_t poll_frame_ns = 1000000000 / 60;
// SDL's waits take milliseconds.
constexpr uint64_t ns_per_ms = 1000000;
} // namespace

// Wakes the event wait when a signal has come in: a thread that watches the
// signal pipe and pushes an event. It only empties the pipe; what came is
// read by the program's thread from the flags the handlers set.
struct WindowHost::SignalWaker {
    int stop_pipe[2] = {-1, -1};
    std::thread thread;

    explicit SignalWaker(uint32_t event_type) {
        if (pipe(stop_pipe) != 0 || signals::wake_fd() < 0) return;
        int wake = signals::wake_fd();
        int stop = stop_pipe[0];
        thread = std::thread([wake, stop, event_type] {
            for (;;) {
                struct pollfd fds[2] = {{wake, POLLIN, 0}, {stop, POLLIN, 0}};
                if (::poll(fds, 2, -1) < 0) continue;
                if (fds[1].revents) return;
                char buffer[64];
                while (read(wake, buffer, sizeof buffer) > 0) {
                }
                SDL_Event e{};
                e.type = event_type;
                SDL_PushEvent(&e);
            }
        });
    }
    ~SignalWaker() {
        if (thread.joinable()) {
            char c = 0;
            ssize_t ignored = write(stop_pipe[1], &c, 1);
            (void)ignored;
            thread.join();
        }
        for (int fd : stop_pipe)
            if (fd >= 0) close(fd);
    }
};

std::string window_title(const std::string &name, bool unsaved) {
    if (name.empty()) return "ZIMBRAL";
    return name + (unsaved ? "*" : "") + " \u2014 ZIMBRAL";
}

bool window_chosen(bool asked) {
    if (asked) return true;
    if (isatty(STDIN_FILENO)) return false;
    for (const char *v : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char *e = std::getenv(v); e && *e) return true;
    return false;
}

std::unique_ptr<WindowHost> WindowHost::open(const Options &options, const Font &font,
                                             std::string &error) {
    std::unique_ptr<WindowHost> h(new WindowHost);
    h->options_ = options;
    h->view_ = WindowView::open(font, error);
    if (!h->view_) return nullptr;
    h->wake_event_ = SDL_RegisterEvents(1);
    if (options.signals && h->wake_event_ != static_cast<uint32_t>(-1))
        h->waker_ = std::make_unique<SignalWaker>(h->wake_event_);
    h->pointer_x_ = pc::mouse_driver::x();
    h->pointer_y_ = pc::mouse_driver::y();
    set_window_icon(h->view_->window());
    if (const char *log = std::getenv("ZIMBRAL_PRESENT_LOG"); log && *log)
        h->present_log_ = std::fopen(log, "w");
    return h;
}

WindowHost::~WindowHost() {
    if (present_log_) std::fclose(present_log_);
}

uint64_t WindowHost::now_ns() {
    return steady_now_ns();
}

void WindowHost::show_title() {
    std::string title = window_title(shell::song_name(), shell::song_unsaved());
    if (title == title_) return;
    title_ = title;
    view_->set_title(title);
}

bool WindowHost::refresh() {
    show_title();
    compose_current(frame_);
    if (!view_->show(frame_, now_ns())) return false;
    if (present_log_) {
        std::fprintf(present_log_, "%u\n", frame_.layers_drawn);
        std::fflush(present_log_);
    }
    return true;
}

void WindowHost::push_key(pc::keyboard::Keystroke k) {
    input_.add_key(k);
}

void WindowHost::mouse_at(int x, int y) {
    view_->pointer_at(x, y);
    int px, py;
    view_->page_point(x, y, px, py);
    // The page's 400 lines are the driver's 200.
    pointer_x_ = px;
    pointer_y_ = py / 2;
}

void WindowHost::closed() {
    // Closing the window while the editor waits for a command is its EXIT
    // command; anywhere else, or closing again before that was taken up, it
    // ends the program as a closed terminal does.
    if (!exiting_ && !close_asked_ && shell::waiting_for_command()) {
        // A window flooded with keys has no room for the question: ended.
        close_asked_ = input_.add_key({'X', scan_x});
        if (close_asked_) return;
    }
    quit_ = true;
}

void WindowHost::key_down(const SDL_KeyboardEvent &key) {
    const SDL_Keysym &k = key.keysym;
    text_taken_ = false;
    if ((k.scancode == SDL_SCANCODE_RETURN || k.scancode == SDL_SCANCODE_KP_ENTER) &&
        (k.mod & KMOD_ALT)) {
        if (!key.repeat) view_->toggle_fullscreen();
        text_taken_ = true;
        return;
    }
    if (auto stroke = window_keys::keystroke_for(k)) {
        push_key(*stroke);
        text_taken_ = true; // text that some systems also send for it is not typed twice
        return;
    }
    text_scan_ = window_keys::pc_scan(k.scancode);
}

void WindowHost::handle(const SDL_Event &e) {
    switch (e.type) {
    case SDL_KEYDOWN: key_down(e.key); return;
    case SDL_KEYUP: text_taken_ = false; return;
    case SDL_TEXTINPUT: {
        if (text_taken_) {
            text_taken_ = false;
            return;
        }
        std::vector<pc::keyboard::Keystroke> strokes;
        window_keys::text_keystrokes(e.text.text, text_scan_, strokes);
        text_scan_ = 0;
        for (const auto &s : strokes) push_key(s);
        return;
    }
    case SDL_MOUSEMOTION: mouse_at(e.motion.x, e.motion.y); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        unsigned bit = e.button.button == SDL_BUTTON_LEFT    ? 1u
                       : e.button.button == SDL_BUTTON_RIGHT ? 2u
                                                             : 0u;
        if (!bit) return;
        buttons_ = e.type == SDL_MOUSEBUTTONDOWN ? buttons_ | bit : buttons_ & ~bit;
        mouse_at(e.button.x, e.button.y);
        break;
    }
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: closed(); break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // A release that goes to another window must not leave the
            // button held here.
            if (buttons_) {
                buttons_ = 0;
                queue_report();
            }
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: view_->resized(); break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESTORED: view_->invalidate(); break;
        default: break;
        }
        return;
    case SDL_QUIT: quit_ = true; return;
    default: return;
    }
    queue_report();
}

// A mouse report, queued as the terminal queues them.
void WindowHost::queue_report() {
    input_.add_report(pointer_x_, pointer_y_, buttons_, now_ns());
}

void WindowHost::handle_signals() {
    if (!shell::waiting_for_command()) close_asked_ = false; // the X was taken up
    if (options_.signals) {
        signals::Pending p = signals::take();
        if (p.quit) {
            quit_ = true;
            if (!quit_signal_) quit_signal_ = p.quit_signal;
        }
        if (p.stop) {
            if (options_.sound) options_.sound->silence();
            signals::stop_self();
        }
    }
    if (quit_ && !exiting_) {
        // Ends through the exit handlers once an unsaved song is kept.
        exiting_ = true;
        input_.clear();
        shell::terminate(quit_signal_ ? 128 + quit_signal_ : 1);
    }
}

// Sleeps in SDL's event wait until an event comes, or until `until_ns` (or
// the next blink, or the moment a waiting mouse report goes stale); takes
// every event that came.
void WindowHost::sleep_until(uint64_t until_ns) {
    uint64_t now = now_ns();
    uint64_t wake = std::min(until_ns, view_->next_change(now));
    if (auto d = input_.deadline()) wake = std::min(wake, *d);
    SDL_Event e;
    bool got;
    if (wake <= now) {
        got = SDL_PollEvent(&e);
    } else {
        uint64_t ms = (wake - now + ns_per_ms - 1) / ns_per_ms;
        got = SDL_WaitEventTimeout(&e, static_cast<int>(std::min<uint64_t>(ms, 1000000)));
    }
    while (got) {
        handle(e);
        got = SDL_PollEvent(&e);
    }
}

void WindowHost::wait(uint64_t until_ns, bool wake_on_input) {
    for (;;) {
        handle_signals();
        if (input_.deliver(now_ns()) && wake_on_input) return;
        if (now_ns() >= until_ns) return;
        refresh();
        sleep_until(until_ns);
    }
}

void WindowHost::poll() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle(e);
    handle_signals();
    input_.deliver(now_ns());
    // A program that polls is mid-way through a change (the mouse moved,
    // the cell not yet painted); what it shows before it waits is presented
    // then. One that polls on without waiting still shows 60 frames a second.
    if (now_ns() - view_->presented_at() >= poll_frame_ns) refresh();
}

namespace {
// SDL's video on a display: the driver SDL_VIDEODRIVER names, or else X,
// Wayland or the console's KMS/DRM, never SDL's own stand-ins (offscreen,
// dummy) that it would fall back on without a display.
bool open_video(std::string &error) {
    if (const char *named = std::getenv("SDL_VIDEODRIVER"); named && *named) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
        error = SDL_GetError();
        return false;
    }
    std::vector<const char *> drivers;
    if (const char *e = std::getenv("DISPLAY"); e && *e) drivers.push_back("x11");
    if (const char *e = std::getenv("WAYLAND_DISPLAY"); e && *e) drivers.push_back("wayland");
    drivers.push_back("KMSDRM");
    for (const char *d : drivers) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, d);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
        if (!error.empty()) error += "; ";
        error += std::string(d) + ": " + SDL_GetError();
    }
    return false;
}

} // namespace

int window_main(int argc, char **argv, SoundMode mode) {
    std::string error;
    auto font = load_psf_font(console_font_path, error);
    if (!font) {
        std::fprintf(stderr,
                     "zimbral: the window needs the VGA font of Debian's %s package "
                     "(apt-get install %s)\nzimbral: %s\n",
                     console_font_package, console_font_package, error.c_str());
        return 1;
    }
    // Our own handlers act on the signals; a close is handled, not a quit.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (!open_video(error)) {
        std::fprintf(stderr, "zimbral: no display to open a window on (%s)\n", error.c_str());
        return 1;
    }
    std::unique_ptr<WindowHost> window;
    HostHooks hooks;
    hooks.open = [&](SoundOutput &sound) {
        WindowHost::Options o;
        o.sound = &sound;
        Opened opened;
        std::string why;
        window = WindowHost::open(o, *font, why);
        if (window)
            opened.host = window.get();
        else
            opened.error = "cannot open a window (" + why + ")";
        return opened;
    };
    hooks.close = [&] { window.reset(); };
    int status = run_program(argc, argv, mode, hooks);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return status;
}

} // namespace host
