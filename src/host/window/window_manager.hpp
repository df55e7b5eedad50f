// Whether the desktop has a window manager that makes a window fullscreen
// when asked. On X without one (or with one that does not follow the
// desktop's conventions) a fullscreen request is never carried out, and
// the window must cover the screen by itself.
#pragma once

#include <SDL.h>

namespace host {

bool fullscreen_by_window_manager(SDL_Window *window);

} // namespace host
