#include "host/window/view.hpp"

#include "host/pixels.hpp"
#include "host/terminal/display.hpp"
#include "host/tick_thread.hpp"
#include "host/window/window_manager.hpp"
#include "pc/host.hpp"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>

namespace host {
namespace {
// The window's first size covers at most this share of the usable screen.
constexpr int64_t cover_percent = 70;
constexpr int vga_page_width = Frame::columns * 9;       // 720
constexpr int vga_shown_height = vga_page_width * 3 / 4; // 540 at 4:3
} // namespace

Look window_look = Look::square;

int look_shown_width(Look look) {
    return look_page_width(look);
}
int look_shown_height(Look look) {
    return look == Look::vga ? vga_shown_height : page_height;
}

Placement place_page(int w, int h, Look look) {
    Placement p;
    if (look == Look::vga) {
        // The largest 4:3 rectangle, in whole pixels.
        p.w = std::max(vga_page_width, std::min(w, h * 4 / 3));
        p.h = std::max(vga_shown_height, p.w * 3 / 4);
        p.w = std::max(vga_page_width, std::min(p.w, p.h * 4 / 3));
        p.scale = std::max(1, std::min(p.w / vga_page_width, p.h / vga_shown_height));
    } else {
        p.scale = std::max(1, std::min(w / page_width, h / page_height));
        p.w = page_width * p.scale;
        p.h = page_height * p.scale;
    }
    p.x = (w - p.w) / 2;
    p.y = (h - p.h) / 2;
    return p;
}

int first_scale(int w, int h, Look look) {
    const int64_t pw = look_shown_width(look), ph = look_shown_height(look);
    int scale = 1;
    for (int64_t n = 2; pw * n <= w && ph * n <= h; ++n) {
        if (pw * n * ph * n * 100 > cover_percent * w * h) break;
        scale = static_cast<int>(n);
    }
    return scale;
}

std::unique_ptr<WindowView> WindowView::open(const Font &font, std::string &error, Look look) {
    std::unique_ptr<WindowView> v(new WindowView);
    v->font_ = &font;
    v->look_ = look;
    const int shown_w = look_shown_width(look), shown_h = look_shown_height(look);
    v->pixels_.assign(static_cast<size_t>(look_page_width(look)) * page_height, 0xFF000000u);
    SDL_Rect usable{0, 0, 2 * shown_w, 2 * shown_h};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {0, 0, 2 * shown_w, 2 * shown_h};
    int scale = first_scale(usable.w, usable.h, look);
    v->window_ =
        SDL_CreateWindow("ZIMBRAL", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, shown_w * scale,
                         shown_h * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!v->window_) {
        error = SDL_GetError();
        return nullptr;
    }
    // On X (and SDL's offscreen stand-in) the square page goes straight
    // into the window's own image, X's shared memory: each frame only the
    // cells that changed are scaled into it and handed to the server. No
    // renderer, and so no OpenGL, whose driver (Mesa's, with LLVM) would be
    // most of the program's memory. SDL_RENDER_DRIVER in the environment
    // asks for a renderer after all; the VGA look's smooth step needs one;
    // elsewhere (Wayland, KMS) SDL has no window image but through one.
    const char *driver = SDL_GetCurrentVideoDriver();
    bool plain_driver =
        driver && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "offscreen") == 0);
    const char *asked = std::getenv("SDL_RENDER_DRIVER");
    if (plain_driver && (!asked || !*asked)) {
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        v->direct_ = look == Look::square;
    }
    if (v->direct_) {
        v->page_ = SDL_CreateRGBSurfaceWithFormatFrom(v->pixels_.data(), page_width, page_height,
                                                      32, page_width * 4, SDL_PIXELFORMAT_ARGB8888);
        if (!v->page_ || !SDL_GetWindowSurface(v->window_)) {
            error = SDL_GetError();
            return nullptr;
        }
    } else {
        // Presenting never waits for the screen's refresh: the program's
        // own thread presents, and must not stall on it.
        v->renderer_ = SDL_CreateRenderer(v->window_, -1, 0);
        if (!v->renderer_) v->renderer_ = SDL_CreateRenderer(v->window_, -1, SDL_RENDERER_SOFTWARE);
        if (v->renderer_)
            v->texture_ =
                SDL_CreateTexture(v->renderer_, SDL_PIXELFORMAT_ARGB8888,
                                  SDL_TEXTUREACCESS_STREAMING, look_page_width(look), page_height);
        if (!v->texture_) {
            error = SDL_GetError();
            return nullptr;
        }
        SDL_SetTextureScaleMode(v->texture_, SDL_ScaleModeNearest);
        SDL_SetTextureBlendMode(v->texture_, SDL_BLENDMODE_NONE); // the page is opaque
    }
    // On a high-density screen the window's size is in points, its
    // drawable in pixels: the scale is the pixels', and the window's size
    // in points follows from it.
    int ww = 0, wh = 0, ow = 0, oh = 0;
    SDL_GetWindowSize(v->window_, &ww, &wh);
    v->output_size(ow, oh);
    int density = ww > 0 && ow > ww ? ow / ww : 1;
    if (density > 1) {
        scale = first_scale(usable.w * density, usable.h * density, look);
        SDL_SetWindowSize(v->window_, std::max(1, shown_w * scale / density),
                          std::max(1, shown_h * scale / density));
        SDL_SetWindowPosition(v->window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
    // Set once the renderer is made (which may make the window anew): the
    // page at 1x, in points.
    SDL_SetWindowMinimumSize(v->window_, std::max(1, shown_w / density),
                             std::max(1, shown_h / density));
    return v;
}

WindowView::~WindowView() {
    if (page_) SDL_FreeSurface(page_);
    if (sharp_) SDL_DestroyTexture(sharp_);
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
}

void WindowView::output_size(int &w, int &h) const {
    w = h = 0;
    if (direct_)
        SDL_GetWindowSize(window_, &w, &h); // X's points are its pixels
    else
        SDL_GetRendererOutputSize(renderer_, &w, &h);
}

// The square page straight into the window's image: the cells that changed
// (`changed`, page pixels), or the whole window black around the page.
bool WindowView::draw_direct(const SDL_Rect &changed, bool whole) {
    SDL_Surface *out = SDL_GetWindowSurface(window_);
    if (!out) return false;
    Placement p = placement();
    if (out != surface_ || out->w != surface_w_ || out->h != surface_h_) whole = true;
    surface_ = out;
    surface_w_ = out->w;
    surface_h_ = out->h;
    SDL_Rect src = changed;
    if (whole) {
        SDL_FillRect(out, nullptr, SDL_MapRGB(out->format, 0, 0, 0));
        src = {0, 0, page_width, page_height};
    }
    if (src.w <= 0 || src.h <= 0) return true;
    SDL_Rect dst{p.x + src.x * p.scale, p.y + src.y * p.scale, src.w * p.scale, src.h * p.scale};
    SDL_BlitScaled(page_, &src, out, &dst);
    if (whole) return SDL_UpdateWindowSurface(window_) == 0;
    // Only what is on the window, or X refuses the whole update.
    int x0 = std::max(dst.x, 0), y0 = std::max(dst.y, 0);
    int x1 = std::min(dst.x + dst.w, out->w), y1 = std::min(dst.y + dst.h, out->h);
    if (x1 <= x0 || y1 <= y0) return true;
    SDL_Rect shown{x0, y0, x1 - x0, y1 - y0};
    return SDL_UpdateWindowSurfaceRects(window_, &shown, 1) == 0;
}

Placement WindowView::placement() const {
    int w = 0, h = 0;
    output_size(w, h);
    return place_page(w, h, look_);
}

// The VGA look's page: nearest to the largest whole scales that fit across
// and down, then one smooth step to the 4:3 rectangle, so that its pixels
// stay sharp however the screen divides. False when the renderer cannot.
bool WindowView::draw_vga(const Placement &p) {
    int sw = vga_page_width * std::max(1, p.w / vga_page_width);
    int sh = page_height * std::max(1, p.h / page_height);
    if (sw == p.w && sh == p.h) return false; // whole scales: no smooth step
    if (!sharp_ || sw != sharp_w_ || sh != sharp_h_) {
        if (sharp_) SDL_DestroyTexture(sharp_);
        sharp_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                   sw, sh);
        sharp_w_ = sw;
        sharp_h_ = sh;
        if (!sharp_) return false;
        SDL_SetTextureScaleMode(sharp_, SDL_ScaleModeLinear);
        SDL_SetTextureBlendMode(sharp_, SDL_BLENDMODE_NONE);
    }
    if (SDL_SetRenderTarget(renderer_, sharp_) != 0) return false;
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_Rect dst{p.x, p.y, p.w, p.h};
    SDL_RenderCopy(renderer_, sharp_, nullptr, &dst);
    return true;
}

bool WindowView::show(const Frame &f, uint64_t now_ns) {
    Blink blink = frame_blinks(f) ? blink_at(now_ns) : Blink{};
    if (!whole_ && blink == shown_blink_ && f.cursor == shown_.cursor &&
        f.cursor_col == shown_.cursor_col && f.cursor_row == shown_.cursor_row &&
        std::memcmp(f.cells, shown_.cells, sizeof f.cells) == 0)
        return false;
    // Only the cells that changed are painted and handed to the texture
    // (the playhead's two columns, a painted note), unless the picture is
    // to be made whole or the blinking turned.
    const int cell_w = look_ == Look::vga ? 9 : Font::width;
    const int stride = look_page_width(look_);
    int c0 = Frame::columns, c1 = -1, r0 = Frame::rows, r1 = -1;
    if (whole_ || !(blink == shown_blink_)) {
        paint_frame(f, *font_, blink, pixels_.data(), look_);
        c0 = r0 = 0;
        c1 = Frame::columns - 1;
        r1 = Frame::rows - 1;
    } else {
        for (int row = 0; row < Frame::rows; ++row)
            for (int col = 0; col < Frame::columns; ++col) {
                int i = row * Frame::columns + col;
                bool cursor_here = (f.cursor_col == col && f.cursor_row == row) ||
                                   (shown_.cursor_col == col && shown_.cursor_row == row);
                bool cursor_moved = f.cursor != shown_.cursor ||
                                    f.cursor_col != shown_.cursor_col ||
                                    f.cursor_row != shown_.cursor_row;
                if (f.cells[i] == shown_.cells[i] && !(cursor_here && cursor_moved)) continue;
                paint_cell(f, *font_, blink, pixels_.data(), look_, col, row);
                c0 = std::min(c0, col);
                c1 = std::max(c1, col);
                r0 = std::min(r0, row);
                r1 = std::max(r1, row);
            }
    }
    bool whole = whole_;
    shown_ = f;
    shown_blink_ = blink;
    whole_ = false;
    SDL_Rect changed{0, 0, 0, 0};
    if (c1 >= 0)
        changed = {c0 * cell_w, r0 * Font::height, (c1 - c0 + 1) * cell_w,
                   (r1 - r0 + 1) * Font::height};
    if (direct_) {
        if (!draw_direct(changed, whole)) whole_ = true; // the next frame tries again
        ++presents_;
        presented_at_ = steady_now_ns();
        return true;
    }
    if (c1 >= 0) {
        SDL_UpdateTexture(texture_, &changed,
                          pixels_.data() + static_cast<size_t>(changed.y) * stride + changed.x,
                          stride * 4);
    }
    Placement p = placement();
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (look_ != Look::vga || !draw_vga(p)) {
        SDL_Rect dst{p.x, p.y, p.w, p.h};
        SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
    }
    SDL_RenderPresent(renderer_);
    ++presents_;
    presented_at_ = steady_now_ns();
    return true;
}

uint64_t WindowView::next_change(uint64_t now_ns) const {
    return frame_blinks(shown_) ? next_blink_change(now_ns) : pc::forever;
}

void WindowView::toggle_fullscreen() {
    whole_ = true;
    if (!fullscreen_) {
        SDL_GetWindowSize(window_, &windowed_w_, &windowed_h_);
        SDL_GetWindowPosition(window_, &windowed_x_, &windowed_y_);
        own_fullscreen_ = !fullscreen_by_window_manager(window_);
        if (own_fullscreen_) {
            // No one to ask: the window covers its screen by itself.
            SDL_Rect screen;
            if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &screen) != 0)
                return;
            SDL_SetWindowPosition(window_, screen.x, screen.y);
            SDL_SetWindowSize(window_, screen.w, screen.h);
            fullscreen_ = true;
        } else {
            fullscreen_ = SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
        }
        return;
    }
    fullscreen_ = false;
    if (!own_fullscreen_) SDL_SetWindowFullscreen(window_, 0);
    // The size it had is asked for again, which SDL takes as the window's
    // own whatever became of the fullscreen.
    if (windowed_w_ > 0 && windowed_h_ > 0) SDL_SetWindowSize(window_, windowed_w_, windowed_h_);
    if (own_fullscreen_) SDL_SetWindowPosition(window_, windowed_x_, windowed_y_);
}

void WindowView::resized() {
    whole_ = true;
}

void WindowView::set_title(const std::string &title) {
    // X takes a title in the characters of the locale: UTF-8, whatever the
    // environment says, or the dash of "NAME — ZIMBRAL" would not pass.
    static const bool utf8 = [] {
        std::setlocale(LC_CTYPE, "");
        const char *codeset = nl_langinfo(CODESET);
        if (codeset && std::strcmp(codeset, "UTF-8") == 0) return true;
        return std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    }();
    (void)utf8;
    SDL_SetWindowTitle(window_, title.c_str());
}

bool WindowView::page_point(int x, int y, int &px, int &py) const {
    // Window points to output pixels (they differ on a high-density screen).
    int ww = 1, wh = 1, ow = 1, oh = 1;
    SDL_GetWindowSize(window_, &ww, &wh);
    output_size(ow, oh);
    if (ww > 0 && wh > 0) {
        x = static_cast<int>(static_cast<int64_t>(x) * ow / ww);
        y = static_cast<int>(static_cast<int64_t>(y) * oh / wh);
    }
    Placement p = place_page(ow, oh, look_);
    // Output pixels to the page's, then to the driver's 8 a cell.
    const int64_t pw = look_page_width(look_);
    int64_t rx = x - p.x, ry = y - p.y;
    // Floor division, so that a point left of the page is never pixel 0.
    auto floor_div = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    int64_t fx = floor_div(rx * pw, p.w), fy = floor_div(ry * page_height, p.h);
    if (look_ == Look::vga) fx = floor_div(fx * 8, 9);
    px = static_cast<int>(std::clamp<int64_t>(fx, 0, page_width - 1));
    py = static_cast<int>(std::clamp<int64_t>(fy, 0, page_height - 1));
    return fx == px && fy == py;
}

void WindowView::pointer_at(int x, int y) {
    int px, py;
    bool over = page_point(x, y, px, py);
    if (over == !pointer_shown_) return;
    pointer_shown_ = !over;
    SDL_ShowCursor(over ? SDL_DISABLE : SDL_ENABLE);
}

std::vector<uint32_t> WindowView::read_output(int &w, int &h) const {
    output_size(w, h);
    std::vector<uint32_t> out(static_cast<size_t>(w) * h);
    if (!direct_) {
        SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, out.data(), w * 4);
        return out;
    }
    SDL_Surface *s = SDL_GetWindowSurface(window_);
    if (!s) return out;
    w = s->w;
    h = s->h;
    out.assign(static_cast<size_t>(w) * h, 0);
    SDL_ConvertPixels(w, h, s->format->format, s->pixels, s->pitch, SDL_PIXELFORMAT_ARGB8888,
                      out.data(), w * 4);
    return out;
}

} // namespace host
