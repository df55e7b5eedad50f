#include "host/window/icon.hpp"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <utility>

namespace host {
namespace {
constexpr uint32_t blue = 0xFF0000AA, white = 0xFFFFFFFF, red = 0xFFAA0000, yellow = 0xFFFFFF55;

struct Canvas {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(icon_size * icon_size, 0);
    void fill(int x, int y, int w, int h, uint32_t c) {
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i)
                if (i >= 0 && j >= 0 && i < icon_size && j < icon_size)
                    pixels[j * icon_size + i] = c;
    }
    // A line of the drawing's thick strokes: two pixels across, over the
    // points from (x0, y0) to (x1, y1), which are level or upright.
    void stroke(int x0, int y0, int x1, int y1, uint32_t c) {
        if (y0 == y1)
            fill(std::min(x0, x1) - 1, y0 - 1, std::abs(x1 - x0) + 2, 2, c);
        else
            fill(x0 - 1, std::min(y0, y1) - 1, 2, std::abs(y1 - y0) + 2, c);
    }
};
} // namespace

// The same shapes as the SVG, at its own 48-unit grid: the editor's blue
// page with rounded corners and its white frame, five notes in red with
// white edges, and the speaker's square wave in yellow.
std::vector<uint32_t> icon_pixels() {
    Canvas c;
    c.fill(2, 4, 44, 40, blue);
    for (auto [x, y] : {std::pair{2, 4}, {45, 4}, {2, 43}, {45, 43}})
        c.fill(x, y, 1, 1, 0); // the corners' curve
    c.fill(4, 6, 40, 2, white);
    c.fill(4, 40, 40, 2, white);
    c.fill(4, 6, 2, 36, white);
    c.fill(42, 6, 2, 36, white);
    for (auto [x, y] : {std::pair{9, 24}, {15, 16}, {21, 20}, {27, 11}, {33, 15}}) {
        c.fill(x, y, 6, 4, white);
        c.fill(x + 1, y + 1, 4, 2, red);
    }
    const int wave[][2] = {{9, 37},  {12, 37}, {12, 32}, {17, 32}, {17, 37}, {22, 37}, {22, 32},
                           {27, 32}, {27, 37}, {32, 37}, {32, 32}, {36, 32}, {36, 37}, {39, 37}};
    for (size_t i = 0; i + 1 < std::size(wave); ++i)
        c.stroke(wave[i][0], wave[i][1], wave[i + 1][0], wave[i + 1][1], yellow);
    return c.pixels;
}

void set_window_icon(SDL_Window *window) {
    std::vector<uint32_t> pixels = icon_pixels();
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), icon_size, icon_size, 32,
                                                        icon_size * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!s) return;
    SDL_SetWindowIcon(window, s); // SDL keeps its own copy
    SDL_FreeSurface(s);
}

} // namespace host
