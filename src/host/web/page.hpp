// The PC connected to a browser page. The program runs on the page's own
// thread: its waits sleep through Asyncify, handing the tab back to the
// browser, and the timer interrupt runs inside them, from the browser's
// clock, as the headless host runs it from virtual time. Time moves only in
// the waits and polls, so every speaker change, the program's and the
// interrupt's, comes in time order. The frame is painted into the page's
// canvas; the speaker is rendered by the band-limited synth and handed to an
// AudioWorklet once the browser lets sound start.
#pragma once

#include "host/frame.hpp"
#include "host/input_queue.hpp"
#include "host/sound/synth.hpp"
#include "pc/host.hpp"
#include "pc/keyboard.hpp"
#include "pc/speaker.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace host::web {

class PageHost final : public pc::Host, public pc::speaker::Sink {
  public:
    PageHost();
    ~PageHost() override;
    PageHost(const PageHost &) = delete;
    PageHost &operator=(const PageHost &) = delete;

    // The browser's clock, in nanoseconds since the page started.
    static uint64_t clock_ns();

    // ---- From the page's event handlers (the program is asleep) ----
    void key(pc::keyboard::Keystroke k);
    // A page pixel (0..639, 0..399) and the buttons held (bit 0 left, bit 1 right).
    void pointer(int x, int y, unsigned buttons);
    // The page's sound started, at `rate` samples a second.
    void audio_started(uint32_t rate);
    // A song file to be loaded (at the page path `path`) once the editor
    // waits for a command.
    void open_when_idle(const std::string &path);
    // The song is to go into the page's address once the editor waits.
    void share_when_idle();

    // The screen's 25 rows as text, CP437 shown as Unicode (UTF-8).
    std::string screen_text() const;

    // pc::Host
    uint64_t now_ns() override;
    void wait(uint64_t until_ns, bool wake_on_input) override;
    void poll() override;
    // pc::speaker::Sink
    void speaker_changed(uint64_t clocks, uint32_t divisor) override;

  private:
    void advance();       // the clock to now, with the ticks that fall in it
    void render_sound();  // the synth up to the clock, to the worklet
    void present();       // the frame to the canvas, when it changed
    void run_idle_jobs(); // songs handed over, the address to share

    uint64_t now_ = 0;
    uint64_t yielded_at_ = 0;
    InputQueue input_;
    Frame frame_;
    Frame shown_;
    bool shown_any_ = false;
    bool shown_cursor_on_ = true;
    std::vector<uint32_t> pixels_;
    std::unique_ptr<Synth> synth_;
    int16_t samples_[Synth::max_frames];
    float floats_[Synth::max_frames];
    std::string to_open_;
    bool to_share_ = false;
    bool in_job_ = false;
};

} // namespace host::web
