#include "host/web/page.hpp"

#include "host/pixels.hpp"
#include "host/terminal/cp437.hpp"
#include "host/web/font_baked.hpp"
#include "pc/keyboard.hpp"
#include "pc/mouse_driver.hpp"
#include "pc/pit.hpp"
#include "pc/video.hpp"
#include "shell/facade.hpp"

#include <algorithm>
#include <cstring>
#include <emscripten.h>

// The page's side (library.js).
extern "C" {
void web_sleep(double ms);
void web_present(const uint8_t *rgba, int width, int height);
void web_audio_push(const float *samples, int count);
void web_share(const uint8_t *song, int bytes);
}

namespace host::web {
namespace {
// The longest the program may keep the tab without handing it back: a frame.
constexpr uint64_t frame_ns = 1000000000 / 60;
// The longest one sleep lasts, so that sound is rendered often enough for
// the worklet's buffer.
constexpr uint64_t slice_ns = 8000000;
// A wait this much longer than asked for is a stall of the tab.
constexpr uint64_t stall_ns = 250000000;

uint32_t rgba(uint32_t argb) {
    return (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16);
}
} // namespace

PageHost::PageHost() : pixels_(static_cast<size_t>(page_width) * page_height) {
    now_ = clock_ns();
    yielded_at_ = now_;
}

PageHost::~PageHost() = default;

uint64_t PageHost::clock_ns() {
    return static_cast<uint64_t>(emscripten_get_now() * 1e6);
}

void PageHost::key(pc::keyboard::Keystroke k) {
    input_.add_key(k);
}

void PageHost::pointer(int x, int y, unsigned buttons) {
    x = std::clamp(x, 0, page_width - 1);
    y = std::clamp(y, 0, page_height - 1);
    // The page's 400 lines are the driver's 200.
    input_.add_report(x, y / 2, buttons, clock_ns());
}

void PageHost::audio_started(uint32_t rate) {
    if (synth_ && synth_->rate() == rate) return;
    synth_ = std::make_unique<Synth>(rate);
    // Its first sample is now; what sounds now sounds from there.
    synth_->skip(pc::ns_to_clocks(now_));
    if (uint32_t d = pc::speaker::current_divisor())
        synth_->speaker_changed(pc::ns_to_clocks(now_), d);
}

void PageHost::open_when_idle(const std::string &path) {
    to_open_ = path;
}

void PageHost::share_when_idle() {
    to_share_ = true;
}

uint64_t PageHost::now_ns() {
    return now_;
}

void PageHost::speaker_changed(uint64_t clocks, uint32_t divisor) {
    if (synth_) synth_->speaker_changed(clocks, divisor);
}

void PageHost::advance() {
    uint64_t t = clock_ns();
    if (t <= now_) return;
    // The tab was held up (hidden, or the machine busy): the time it missed
    // is skipped in the sound rather than played late. The changes of the
    // ticks that fall in it then sound at once, the last of them on.
    if (synth_ && t - now_ >= stall_ns)
        synth_->skip(pc::ns_to_clocks(t) - pc::ns_to_clocks(now_));
    // Ticks see the time of their own interrupt; the program sees `t` once
    // they have run.
    pc::pit::run_until(pc::ns_to_clocks(t));
    now_ = t;
    render_sound();
}

void PageHost::render_sound() {
    if (!synth_) return;
    uint64_t clocks = pc::ns_to_clocks(now_);
    for (;;) {
        // The samples that end by the clock: every change up to it is in,
        // and those still to come are at its time or after.
        uint64_t first = synth_->samples();
        size_t n = 0;
        while (n + 128 <= Synth::max_frames && synth_->clocks_at(first + n + 128) <= clocks)
            n += 128;
        while (n < Synth::max_frames && synth_->clocks_at(first + n + 1) <= clocks) ++n;
        if (n == 0) return;
        synth_->render(samples_, n);
        for (size_t i = 0; i < n; ++i) floats_[i] = samples_[i] / 32768.0f;
        web_audio_push(floats_, static_cast<int>(n));
        if (n < Synth::max_frames) return;
    }
}

void PageHost::present() {
    compose_current(frame_);
    Blink blink = blink_at(now_);
    bool same = shown_any_ && std::memcmp(&frame_, &shown_, sizeof frame_) == 0 &&
                (!frame_blinks(frame_) || blink.cursor_on == shown_cursor_on_);
    if (same) return;
    paint_frame(frame_, baked_font, blink, pixels_.data());
    for (uint32_t &p : pixels_) p = rgba(p);
    web_present(reinterpret_cast<const uint8_t *>(pixels_.data()), page_width, page_height);
    shown_ = frame_;
    shown_any_ = true;
    shown_cursor_on_ = blink.cursor_on;
}

void PageHost::run_idle_jobs() {
    // A job's own waits come back here: one job at a time.
    if (in_job_ || !shell::waiting_for_command()) return;
    struct Job {
        bool &flag;
        explicit Job(bool &f) : flag(f) { flag = true; }
        ~Job() { flag = false; }
    } job(in_job_);
    if (!to_open_.empty()) {
        std::string path = std::move(to_open_);
        to_open_.clear();
        shell::load_song(path.c_str());
    }
    if (to_share_) {
        to_share_ = false;
        std::vector<uint8_t> song = shell::song_file();
        web_share(song.data(), static_cast<int>(song.size()));
    }
}

void PageHost::wait(uint64_t until_ns, bool wake_on_input) {
    for (;;) {
        advance();
        run_idle_jobs();
        if (input_.deliver(now_) && wake_on_input) return;
        if (now_ >= until_ns) return;
        present();
        uint64_t wake = std::min(until_ns, now_ + slice_ns);
        if (auto d = input_.deadline()) wake = std::min(wake, *d);
        web_sleep(wake > now_ ? static_cast<double>(wake - now_) / 1e6 : 0.0);
        yielded_at_ = clock_ns();
    }
}

void PageHost::poll() {
    advance();
    input_.deliver(now_);
    // A program that polls on without waiting still hands the tab back
    // once a frame.
    if (now_ - yielded_at_ >= frame_ns) {
        present();
        web_sleep(0);
        yielded_at_ = clock_ns();
    }
}

std::string PageHost::screen_text() const {
    Frame f;
    compose_current(f);
    std::string s;
    for (int row = 0; row < Frame::rows; ++row) {
        for (int col = 0; col < Frame::columns; ++col) cp437::append_utf8(s, f.ch(col, row));
        s += '\n';
    }
    return s;
}

} // namespace host::web
