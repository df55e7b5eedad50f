// The window host in this process on SDL's offscreen video driver: events
// made as SDL's own and pushed into its queue, and a host in front of the
// window host that hands the next scripted events in each time the program
// waits, so that the program sees them one pass at a time.
#pragma once

#include "host/window/window.hpp"
#include "pc/host.hpp"
#include "pc/keyboard.hpp"
#include "pc/mouse_driver.hpp"

#include <SDL.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

// SDL's video on the offscreen driver for as long as this lives.
class OffscreenVideo {
  public:
    OffscreenVideo() {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        // The offscreen driver's OpenGL surface keeps its first size; the
        // software renderer on a plain memory surface follows the window.
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        ok_ = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        if (!ok_) error_ = SDL_GetError();
    }
    ~OffscreenVideo() {
        if (ok_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    OffscreenVideo(const OffscreenVideo &) = delete;
    OffscreenVideo &operator=(const OffscreenVideo &) = delete;
    bool ok() const { return ok_; }
    const std::string &error() const { return error_; }

  private:
    bool ok_ = false;
    std::string error_;
};

// SDL events for window `id`.
namespace sdl_events {
inline SDL_Event motion(uint32_t id, int x, int y, uint32_t state = 0) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = id;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.state = state;
    return e;
}
inline SDL_Event button(uint32_t id, int x, int y, uint8_t button, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = id;
    e.button.x = x;
    e.button.y = y;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    return e;
}
inline SDL_Event key(uint32_t id, SDL_Scancode sc, SDL_Keycode sym, uint16_t mod = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = id;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
}
inline SDL_Event key_up(uint32_t id, SDL_Scancode sc, SDL_Keycode sym) {
    SDL_Event e = key(id, sc, sym);
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    return e;
}
inline SDL_Event text(uint32_t id, const char *utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = id;
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    return e;
}
inline SDL_Event close(uint32_t id) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = id;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    return e;
}
// A letter key as typed on a US layout: its press and its text.
inline std::vector<SDL_Event> letter(uint32_t id, char c) {
    char lower = static_cast<char>(c | 0x20);
    auto sc = static_cast<SDL_Scancode>(SDL_SCANCODE_A + (lower - 'a'));
    char text[2] = {c, 0};
    return {key(id, sc, lower, c == lower ? 0 : KMOD_LSHIFT), sdl_events::text(id, text)};
}
inline void push(const std::vector<SDL_Event> &events) {
    for (SDL_Event e : events) SDL_PushEvent(&e);
}
} // namespace sdl_events

// In front of a window host: each time the program waits, the next step of
// the script runs first (pushing events, looking at the screen), once what
// it waits for holds. A program that goes on waiting with nothing left to
// do for it is stopped with Stranded.
class ScriptedWindow final : public pc::Host {
  public:
    struct Stranded : std::runtime_error {
        Stranded() : std::runtime_error("the program waits on with the script done") {}
    };
    explicit ScriptedWindow(host::WindowHost &window) : window_(window) {}
    void step(std::function<void()> s) {
        when([] { return true; }, std::move(s));
    }
    void when(std::function<bool()> ready, std::function<void()> s) {
        steps_.push_back({std::move(ready), std::move(s)});
    }
    void events(std::vector<SDL_Event> e) {
        step([e] { sdl_events::push(e); });
    }
    void events_when(std::function<bool()> ready, std::vector<SDL_Event> e) {
        when(std::move(ready), [e] { sdl_events::push(e); });
    }
    bool done() const { return steps_.empty(); }

    uint64_t now_ns() override { return window_.now_ns(); }
    // The wait in slices, so that the script goes on while the program
    // waits for good.
    void wait(uint64_t until_ns, bool wake_on_input) override {
        for (;;) {
            next();
            uint64_t slice = std::min(until_ns, now_ns() + slice_ns);
            window_.wait(slice, wake_on_input);
            if (now_ns() >= until_ns) return;
            if (wake_on_input && (pc::keyboard::has_key() || !pc::mouse_driver::report_taken()))
                return;
        }
    }
    void poll() override { window_.poll(); }

  private:
    void next() {
        if (steps_.empty() || !steps_.front().ready()) {
            if (++idle_ > 400) throw Stranded();
            return;
        }
        idle_ = 0;
        auto s = std::move(steps_.front().run);
        steps_.pop_front();
        s();
    }
    struct Step {
        std::function<bool()> ready;
        std::function<void()> run;
    };
    static constexpr uint64_t slice_ns = 10000000;
    host::WindowHost &window_;
    std::deque<Step> steps_;
    int idle_ = 0;
};

} // namespace testing_support
