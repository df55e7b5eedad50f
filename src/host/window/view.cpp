/*
 * Paints a composed frame into a pixel buffer, copies that to one streaming texture and presents
 * it at a whole-number scale on black. open() makes the window, the renderer and the texture in
 * that order, each needing the one before, and the destructor releases them in reverse. show()
 * keeps the frame and blink phase it presented and does nothing while they still match, unless
 * whole_ forces one redraw. Mouse points go back through the same place_page() layout that drawing
 * uses, so pointer and picture agree.
 */
#include "host/window/view.hpp"

#include "host/terminal/display.hpp"
#include "host/tick_thread.hpp"
#include "pc/host.hpp"

#include <algorithm>
#include <cstring>

namespace host {

Placement place_page(int w, int h) {
    Placement p;
    // The smaller ratio keeps the whole page visible: 1920 x 1080 gives min(3, 2) = 2, so x = 320
    // and y = 140. In an output smaller than the page the scale stays 1 and an offset goes
    // negative, cropping both sides.
    p.scale = std::max(1, std::min(w / page_width, h / page_height));
    p.x = (w - page_width * p.scale) / 2;
    p.y = (h - page_height * p.scale) / 2;
    return p;
}

int first_scale(int w, int h) {
    // Stops at double size even where more would fit; past this test the result is 1.
    if (w >= 2 * page_width && h >= 2 * page_height) return 2;
    return std::max(1, std::min(w / page_width, h / page_height));
}

std::unique_ptr<WindowView> WindowView::open(const Font &font, std::string &error) {
    std::unique_ptr<WindowView> v(new WindowView);
    // Borrowed, not copied: the font must outlive the view, since show() paints from it.
    v->font_ = &font;
    v->pixels_.assign(static_cast<size_t>(page_width) * page_height, 0xFF000000u);
    SDL_Rect usable{0, 0, 2 * page_width, 2 * page_height};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0)
        usable = {0, 0, 2 * page_width, 2 * page_height};
    int scale = first_scale(usable.w, usable.h);
    v->window_ = SDL_CreateWindow("ZIMBRAL", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  page_width * scale, page_height * scale, SDL_WINDOW_RESIZABLE);
    if (!v->window_) {
        error = SDL_GetError();
        return nullptr;
    }
    SDL_SetWindowMinimumSize(v->window_, page_width, page_height);
    // Presenting never waits for the screen's refresh: the program's own
    // thread presents, and must not stall on it.
    v->renderer_ = SDL_CreateRenderer(v->window_, -1, 0);
    if (!v->renderer_) v->renderer_ = SDL_CreateRenderer(v->window_, -1, SDL_RENDERER_SOFTWARE);
    if (v->renderer_)
        v->texture_ = SDL_CreateTexture(v->renderer_, SDL_PIXELFORMAT_ARGB8888,
                                        SDL_TEXTUREACCESS_STREAMING, page_width, page_height);
    // A failed renderer also leaves texture_ null, so one test covers both; dropping v frees what
    // was already made.
    if (!v->texture_) {
        error = SDL_GetError();
        return nullptr;
    }
    SDL_SetTextureScaleMode(v->texture_, SDL_ScaleModeNearest);
    SDL_SetTextureBlendMode(v->texture_, SDL_BLENDMODE_NONE); // the page is opaque
    return v;
}

WindowView::~WindowView() {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
}

Placement WindowView::placement() const {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    return place_page(w, h);
}

bool WindowView::show(const Frame &f, uint64_t now_ns) {
    // A frame without blinking parts gets a constant phase, so passing time alone does not cause a
    // redraw.
    Blink blink = frame_blinks(f) ? blink_at(now_ns) : Blink{};
    if (!whole_ && blink == shown_blink_ && f.cursor == shown_.cursor &&
        f.cursor_col == shown_.cursor_col && f.cursor_row == shown_.cursor_row &&
        std::memcmp(f.cells, shown_.cells, sizeof f.cells) == 0)
        return false;
    shown_ = f;
    shown_blink_ = blink;
    whole_ = false;
    paint_frame(f, *font_, blink, pixels_.data());
    SDL_UpdateTexture(texture_, nullptr, pixels_.data(), page_width * 4);
    Placement p = placement();
    SDL_Rect dst{p.x, p.y, page_width * p.scale, page_height * p.scale};
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
    SDL_RenderPresent(renderer_);
    ++presents_;
    // Read after presenting; WindowHost::poll() measures its frame interval from here.
    presented_at_ = steady_now_ns();
    return true;
}

uint64_t WindowView::next_change(uint64_t now_ns) const {
    return frame_blinks(shown_) ? next_blink_change(now_ns) : pc::forever;
}

void WindowView::toggle_fullscreen() {
    bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    // The frame may be unchanged while the output size is not, so the comparison in show() must be
    // skipped once.
    whole_ = true;
}

bool WindowView::page_point(int x, int y, int &px, int &py) const {
    // Window points to output pixels (they differ on a high-density screen).
    int ww = 1, wh = 1, ow = 1, oh = 1;
    SDL_GetWindowSize(window_, &ww, &wh);
    SDL_GetRendererOutputSize(renderer_, &ow, &oh);
    if (ww > 0 && wh > 0) {
        // Widened to 64 bits so the product cannot overflow; in a 640-point window with 1280
        // output pixels, 100 becomes 200.
        x = static_cast<int>(static_cast<int64_t>(x) * ow / ww);
        y = static_cast<int>(static_cast<int64_t>(y) * oh / wh);
    }
    Placement p = place_page(ow, oh);
    int rx = x - p.x, ry = y - p.y;
    // Floor division, so that a point left of the page is never pixel 0.
    int fx = rx >= 0 ? rx / p.scale : -((-rx + p.scale - 1) / p.scale);
    int fy = ry >= 0 ? ry / p.scale : -((-ry + p.scale - 1) / p.scale);
    px = std::clamp(fx, 0, page_width - 1);
    py = std::clamp(fy, 0, page_height - 1);
    // Clamping alters only points off the page. With p.x = 320 and scale 2, x = 319 gives fx = -1
    // but px = 0, hence false.
    return fx == px && fy == py;
}

void WindowView::pointer_at(int x, int y) {
    int px, py;
    bool over = page_point(x, y, px, py);
    // Calls SDL only when the pointer crosses the page's edge.
    if (over == !pointer_shown_) return;
    pointer_shown_ = !over;
    SDL_ShowCursor(over ? SDL_DISABLE : SDL_ENABLE);
}

std::vector<uint32_t> WindowView::read_output(int &w, int &h) const {
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    std::vector<uint32_t> out(static_cast<size_t>(w) * h);
    SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, out.data(), w * 4);
    return out;
}

} // namespace host
