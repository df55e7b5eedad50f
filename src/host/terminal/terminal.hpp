// The program in a real terminal: the video page shown through ncursesw,
// keys and mouse reports read from the terminal and decoded by us, the
// terminal restored on every way out.
#pragma once

#include "host/input_queue.hpp"
#include "host/sound/sound.hpp"
#include "host/terminal/display.hpp"
#include "host/terminal/gpm.hpp"
#include "host/terminal/input.hpp"
#include "pc/host.hpp"

#include <memory>
#include <string>
#include <termios.h>
#include <vector>

namespace host {

// Runs the program in the terminal on standard input and output, with the
// sound going where `mode` says; returns its exit status.
int terminal_main(int argc, char **argv, SoundMode mode);

// The PC connected to a terminal: the wall clock, waits that sleep in
// poll(2) on the terminal's input (and the signal pipe), the input handed to
// the keyboard and the mouse driver, and the video page shown before every
// sleep.
class TerminalHost final : public pc::Host {
  public:
    struct Options {
        int in_fd = 0;
        int out_fd = 1;
        std::string term;             // the terminal type (TERM)
        bool mouse = true;            // ask for mouse reports when the terminal has them
        bool signals = true;          // act on the signals (installed by the caller)
        SoundOutput *sound = nullptr; // silenced while the process is stopped
        // The Linux console's mouse, from gpm (the terminal's own reports
        // are then not asked for); owned by the caller.
        GpmConnection *gpm = nullptr;
    };

    // Takes the terminal; null, with the reason in `error`, when it cannot.
    static std::unique_ptr<TerminalHost> open(const Options &options, std::string &error);
    ~TerminalHost() override; // gives the terminal back
    TerminalHost(const TerminalHost &) = delete;
    TerminalHost &operator=(const TerminalHost &) = delete;

    // Whether mouse reports were asked for (the terminal can give them).
    bool mouse_reports() const { return mouse_reports_; }
    Display &display() { return *display_; }
    // Gives the terminal back for good (idempotent).
    void release();
    // Shows the video page now.
    void refresh();

    uint64_t now_ns() override;
    void wait(uint64_t until_ns, bool wake_on_input) override;
    void poll() override;

  private:
    TerminalHost() = default;
    void read_input();
    void read_gpm();
    void take_events(std::vector<InputEvent> &events);
    void handle_signals();
    void suspend();
    void measure();
    void sleep_until(uint64_t until_ns);

    Options options_;
    std::unique_ptr<Display> display_;
    Frame frame_; // composed anew at each refresh
    InputDecoder decoder_;
    GpmDecoder gpm_decoder_;
    InputQueue input_;
    struct termios shell_modes_ {};
    bool have_shell_modes_ = false;
    bool mouse_reports_ = false;
    bool input_closed_ = false;
    bool exiting_ = false;
    uint64_t last_drop_ns_ = 0; // when a key of a flood was last dropped
    // The frame last shown: an unchanged one is not shown again (an idle
    // editor refreshes twenty times a second).
    Frame shown_;
    bool shown_valid_ = false;
    uint64_t looked_ns_ = 0;         // when the input was last looked at
    std::vector<InputEvent> events_; // kept: a flood of input allocates nothing
};

// The text the program left on its screen, as lines of UTF-8: trailing
// blanks of each row and trailing blank rows left out.
std::string screen_text(const uint8_t *page);

} // namespace host
