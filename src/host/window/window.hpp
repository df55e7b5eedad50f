// The program in a window of its own (SDL2): the frame presented as VGA
// pixels, the mouse in the driver's own pixels, the keys as the PC's
// keyboard gives them, the close button as the EXIT command. Sound and the
// tick source are those of the terminal.
#pragma once

#include "host/frame.hpp"
#include "host/input_queue.hpp"
#include "host/sound/sound.hpp"
#include "host/window/font.hpp"
#include "host/window/view.hpp"
#include "pc/host.hpp"
#include "pc/keyboard.hpp"

#include <SDL.h>
#include <cstdio>
#include <memory>
#include <string>

namespace host {

// Whether to open the window: asked for with --window, or started with no
// terminal on standard input while there is a display to open it on.
bool window_chosen(bool asked);

// The window's title for a song: "NAME — ZIMBRAL", NAME with a * while the
// song is unsaved.
std::string window_title(const std::string &name, bool unsaved);

// Runs the program in a window, with the sound going where `mode` says;
// returns its exit status. Says so and gives 1 when there is no display or
// no font.
int window_main(int argc, char **argv, SoundMode mode);

// The PC connected to a window: the wall clock, waits that sleep in SDL's
// event wait, SDL's input handed to the keyboard and the mouse driver, the
// frame presented before every sleep. Runs on the thread that initialised
// SDL's video.
class WindowHost final : public pc::Host {
  public:
    struct Options {
        bool signals = true;          // act on the signals (installed by the caller)
        SoundOutput *sound = nullptr; // silenced while the process is stopped
    };
    // Opens the window (SDL's video initialised); null, with the reason in
    // `error`, when it cannot.
    static std::unique_ptr<WindowHost> open(const Options &options, const Font &font,
                                            std::string &error);
    ~WindowHost() override;
    WindowHost(const WindowHost &) = delete;
    WindowHost &operator=(const WindowHost &) = delete;

    WindowView &view() { return *view_; }
    // Presents the frame now, if it changed; true when it did.
    bool refresh();
    // Takes one SDL event (as the waits do with each that comes).
    void handle(const SDL_Event &event);

    uint64_t now_ns() override;
    void wait(uint64_t until_ns, bool wake_on_input) override;
    void poll() override;

  private:
    WindowHost() = default;
    void handle_signals();
    void sleep_until(uint64_t until_ns);
    void mouse_at(int x, int y);
    void queue_report();
    void closed();
    void key_down(const SDL_KeyboardEvent &key);
    void push_key(pc::keyboard::Keystroke k);
    void show_title();

    Options options_;
    std::unique_ptr<WindowView> view_;
    Frame frame_;
    InputQueue input_;
    unsigned buttons_ = 0;
    int pointer_x_ = 0, pointer_y_ = 0; // driver pixels
    uint8_t text_scan_ = 0;             // the key whose text comes next
    bool text_taken_ = false;           // the last key press gave its keystroke already
    bool close_asked_ = false;          // a close typed X, not yet taken up
    bool quit_ = false;                 // to end as a closed terminal ends it
    int quit_signal_ = 0;               // the signal that asked for it, if one did
    bool exiting_ = false;
    uint32_t wake_event_ = 0;
    std::string title_;
    // ZIMBRAL_PRESENT_LOG: a line for every frame presented, the overlay
    // layers it shows, for checks from outside.
    std::FILE *present_log_ = nullptr;
    struct SignalWaker;
    std::unique_ptr<SignalWaker> waker_;
};

} // namespace host
