// Latency in the window, from an SDL mouse event to the presented frame that
// shows what it did: the editor's command loop runs in the window host, the
// left button is held, and each event moves the pointer to the next grid
// cell; the time is taken from pushing the event to the end of the present
// whose pixels show that cell painted under the mouse cursor. The budget is
// one frame at 60 Hz (16,667 us): reported as the 99th percentile's share
// of it.
//
// SDL's offscreen driver with the software renderer unless SDL_VIDEODRIVER
// says otherwise (run under xvfb-run with SDL_VIDEODRIVER=x11 for X's path).
#include "editor/command_loop.hpp"
#include "host/terminal/display.hpp"
#include "host/tick_thread.hpp"
#include "host/window/window.hpp"
#include "pc/machine.hpp"
#include "pc/mouse_driver.hpp"
#include "support/editor_setup.hpp"
#include "support/window_session.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {
using namespace testing_support::sdl_events;

constexpr int events = 300;
constexpr double frame_us = 1e6 / 60;

// In front of the window host: pushes the next move once the last one's
// frame was presented, and notes how long that took.
class Measuring final : public pc::Host {
  public:
    struct Done {};
    Measuring(host::WindowHost &w) : w_(w) {}
    std::vector<double> us;

    uint64_t now_ns() override { return w_.now_ns(); }
    void poll() override { w_.poll(); }
    void wait(uint64_t until_ns, bool wake_on_input) override {
        for (;;) {
            step();
            w_.wait(std::min(until_ns, now_ns() + 1000000), wake_on_input);
            if (now_ns() >= until_ns) return;
            if (wake_on_input && (pc::keyboard::has_key() || !pc::mouse_driver::report_taken()))
                return;
        }
    }

  private:
    // The cell of move k (0-based screen column, row), along the grid's rows.
    static int col(int k) { return 15 + k % 63; }
    static int row(int k) { return 5 + (k / 63) % 15; }
    // The window point in the middle of a cell, at the window's first scale.
    static int wx(int k) { return 2 * (col(k) * 8 + 4); }
    static int wy(int k) { return 2 * (row(k) * 16 + 8); }

    // A painted note under the mouse cursor: the note's attribute inverted
    // by the cursor masks gives a cyan background.
    bool shows_painted(int k) const {
        const auto &p = w_.view().painted();
        uint32_t corner = p[(row(k) * 16 + 15) * host::page_width + col(k) * 8 + 7];
        return (corner & 0xFFFFFF) == host::vga_rgb(3);
    }
    void push_move(int k) {
        sent_at_ = now_ns();
        presents_before_ = w_.view().presents();
        push({motion(w_.view().window_id(), wx(k), wy(k), SDL_BUTTON_LMASK)});
    }
    void step() {
        uint32_t id = w_.view().window_id();
        if (k_ < 0) {
            push({motion(id, wx(0), wy(0)), button(id, wx(0), wy(0), SDL_BUTTON_LEFT, true)});
            k_ = 0;
            waiting_ = false;
            return;
        }
        if (!waiting_) {
            if (k_ + 1 >= events) throw Done{};
            push_move(++k_);
            waiting_ = true;
            return;
        }
        if (w_.view().presents() > presents_before_ && shows_painted(k_)) {
            us.push_back(static_cast<double>(w_.view().presented_at() - sent_at_) / 1000.0);
            waiting_ = false;
        }
    }

    host::WindowHost &w_;
    int k_ = -1;
    bool waiting_ = false;
    uint64_t sent_at_ = 0, presents_before_ = 0;
};

void BM_WindowMouseMoveToPresentedFrame(benchmark::State &state) {
    if (!std::getenv("SDL_VIDEODRIVER")) {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    std::string error;
    auto font = host::load_psf_font(host::console_font_path, error);
    if (!font || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError(font ? SDL_GetError() : error.c_str());
        return;
    }
    for (auto _ : state) {
        shell::reset_program();
        pc::power_on(pc::ns_to_clocks(host::steady_now_ns()));
        pc::mouse_driver::set_present(true);
        host::WindowHost::Options o;
        o.signals = false;
        auto window = host::WindowHost::open(o, *font, error);
        if (!window) {
            state.SkipWithError(error.c_str());
            break;
        }
        SDL_SetWindowSize(window->view().window(), 2 * host::page_width, 2 * host::page_height);
        pc::set_host(window.get());
        testing_support::start_editor();
        Measuring measuring(*window);
        pc::set_host(&measuring);
        try {
            editor::get_input();
        } catch (const Measuring::Done &) {
        }
        playback::restore_clock();
        pc::set_host(nullptr);
        state.counters["presents_per_event"] =
            static_cast<double>(window->view().presents()) / events;
        window.reset();
        std::vector<double> &us = measuring.us;
        if (us.empty()) {
            state.SkipWithError("no events measured");
            break;
        }
        std::sort(us.begin(), us.end());
        double p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
        state.counters["median_us"] = us[us.size() / 2];
        state.counters["p99_us"] = p99;
        state.counters["max_us"] = us.back();
        state.counters["events"] = static_cast<double>(us.size());
        state.counters["p99_of_frame"] = p99 / frame_us;
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(BM_WindowMouseMoveToPresentedFrame)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
