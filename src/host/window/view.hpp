// The composed frame as a VGA shows it, in a window of its own: 8 x 16
// glyphs of the console font, the 16-colour palette, the hardware cursor
// and blinking characters at the VGA's rates, the 640 x 400 page scaled by a
// whole number and centred on black.
#pragma once

#include "host/frame.hpp"
#include "host/pixels.hpp"
#include "host/window/font.hpp"

#include <SDL.h>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace host {

// Where the page sits in an output of w x h pixels: the largest whole scale
// that fits (at least 1), centred.
struct Placement {
    int scale = 1, x = 0, y = 0;
};
Placement place_page(int w, int h);
// The window's first scale on a screen of usable w x h: 2 where it fits,
// otherwise the largest that does (at least 1).
int first_scale(int w, int h);

class WindowView {
  public:
    // Opens the window (video must be initialised); null, with SDL's
    // reason in `error`, when it cannot.
    static std::unique_ptr<WindowView> open(const Font &font, std::string &error);
    ~WindowView();
    WindowView(const WindowView &) = delete;
    WindowView &operator=(const WindowView &) = delete;

    // Presents the frame as it looks at time `now_ns`, when that differs from
    // what is presented; true when it presented.
    bool show(const Frame &frame, uint64_t now_ns);
    // The next show() presents whatever it is given (the window was exposed
    // or resized).
    void invalidate() { whole_ = true; }
    // When the picture of the frame last shown changes by itself (blinking),
    // or pc::forever.
    uint64_t next_change(uint64_t now_ns) const;

    void toggle_fullscreen();
    // Page pixel (0..639, 0..399, clamped) under window point (x, y); false
    // when the point lies outside the page (the clamped pixel is still given).
    bool page_point(int x, int y, int &px, int &py) const;
    // Shows the desktop's pointer outside the page only.
    void pointer_at(int x, int y);

    SDL_Window *window() const { return window_; }
    uint32_t window_id() const { return SDL_GetWindowID(window_); }
    // How many frames were presented, and when the last was (steady_now_ns).
    uint64_t presents() const { return presents_; }
    uint64_t presented_at() const { return presented_at_; }
    // The page's pixels as last painted (0xAARRGGBB).
    const std::vector<uint32_t> &painted() const { return pixels_; }
    // What the renderer's output holds now, as rows of 0xAARRGGBB (tests).
    std::vector<uint32_t> read_output(int &w, int &h) const;

  private:
    WindowView() = default;
    Placement placement() const;

    const Font *font_ = nullptr;
    SDL_Window *window_ = nullptr;
    SDL_Renderer *renderer_ = nullptr;
    SDL_Texture *texture_ = nullptr;
    std::vector<uint32_t> pixels_;
    Frame shown_;
    Blink shown_blink_;
    bool whole_ = true;
    bool pointer_shown_ = true;
    uint64_t presents_ = 0, presented_at_ = 0;
};

} // namespace host
