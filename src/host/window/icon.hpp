// The window's icon: the packaged zimbral.svg drawn as 48 x 48 pixels.
#pragma once

#include <SDL.h>
#include <cstdint>
#include <vector>

namespace host {

constexpr int icon_size = 48;
// The icon's pixels, 0xAARRGGBB, row by row.
std::vector<uint32_t> icon_pixels();
// Sets it on the window; a window without one is no failure.
void set_window_icon(SDL_Window *window);

} // namespace host
