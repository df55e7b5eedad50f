// The composed frame as a VGA shows it, in a window of its own: 8 x 16
// glyphs of the console font, the 16-colour palette, the hardware cursor
// and blinking characters at the VGA's rates, centred on black. Two looks:
// square pixels (the 640 x 400 page scaled by a whole number), or the VGA's
// own 9-dot cells (720 x 400) on a 4:3 screen.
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

// The look a window opens with (--look=square|vga).
extern Look window_look;
// The page's size on screen at 1x in a look.
int look_shown_width(Look look);
int look_shown_height(Look look);

// Where the page sits in an output of w x h pixels, centred: square, at the
// largest whole scale that fits (at least 1); VGA, the largest 4:3
// rectangle that fits (at least 720 x 540).
struct Placement {
    int scale = 1, x = 0, y = 0, w = page_width, h = page_height;
};
Placement place_page(int w, int h, Look look = Look::square);
// The window's first scale on a screen of usable w x h pixels: the largest
// whose window fits on it and covers at most 70 % of it (at least 1).
int first_scale(int w, int h, Look look = Look::square);

class WindowView {
  public:
    // Opens the window (video must be initialised); null, with SDL's
    // reason in `error`, when it cannot.
    static std::unique_ptr<WindowView> open(const Font &font, std::string &error,
                                            Look look = window_look);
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

    // Desktop fullscreen and back, to the window's size before.
    void toggle_fullscreen();
    // After the window's size changed (by the user, a window manager, or
    // a fullscreen that did or did not happen).
    void resized();
    // The window's title.
    void set_title(const std::string &title);
    // Page pixel (0..639, 0..399, clamped) under window point (x, y), in
    // the driver's 8 pixels a cell whatever the look; false when the point
    // lies outside the page (the clamped pixel is still given).
    bool page_point(int x, int y, int &px, int &py) const;
    // Shows the desktop's pointer outside the page only.
    void pointer_at(int x, int y);

    SDL_Window *window() const { return window_; }
    uint32_t window_id() const { return SDL_GetWindowID(window_); }
    // How many frames were presented, and when the last was (steady_now_ns).
    uint64_t presents() const { return presents_; }
    uint64_t presented_at() const { return presented_at_; }
    // The page's pixels as last painted (0xAARRGGBB), painted_width() a row.
    const std::vector<uint32_t> &painted() const { return pixels_; }
    int painted_width() const { return look_page_width(look_); }
    Look look() const { return look_; }
    // What the renderer's output holds now, as rows of 0xAARRGGBB (tests).
    std::vector<uint32_t> read_output(int &w, int &h) const;

  private:
    WindowView() = default;
    Placement placement() const;
    void output_size(int &w, int &h) const;
    bool draw_vga(const Placement &p);
    bool draw_direct(const SDL_Rect &changed, bool whole);

    const Font *font_ = nullptr;
    Look look_ = Look::square;
    SDL_Window *window_ = nullptr;
    SDL_Renderer *renderer_ = nullptr;
    SDL_Texture *texture_ = nullptr;
    // Straight into the window's own image, without a renderer: the page
    // as a surface over pixels_, and the window's image last drawn into.
    bool direct_ = false;
    SDL_Surface *page_ = nullptr;
    SDL_Surface *surface_ = nullptr;
    int surface_w_ = 0, surface_h_ = 0;
    // The VGA look's page at whole scales, drawn smooth to its last size.
    SDL_Texture *sharp_ = nullptr;
    int sharp_w_ = 0, sharp_h_ = 0;
    // The window's size before fullscreen, to come back to.
    int windowed_w_ = 0, windowed_h_ = 0, windowed_x_ = 0, windowed_y_ = 0;
    bool fullscreen_ = false;
    bool own_fullscreen_ = false; // covering the screen without a window manager
    std::vector<uint32_t> pixels_;
    Frame shown_;
    Blink shown_blink_;
    bool whole_ = true;
    bool pointer_shown_ = true;
    uint64_t presents_ = 0, presented_at_ = 0;
};

} // namespace host
