/*
 * Tells whether a fullscreen request can be left to the desktop, by looking for a window manager's
 * mark on the X root window. Other video drivers, builds without X11 and lookups that cannot be
 * set up answer true.
 */
#include "host/window/window_manager.hpp"

#include <SDL_syswm.h>
#include <cstring>
#include <dlfcn.h>

namespace host {

bool fullscreen_by_window_manager(SDL_Window *window) {
    const char *driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return true; // Wayland, KMS: always
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    // SDL needs the caller's version filled in before it will write the structure.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
    // Xlib as SDL loaded it: no library of our own for three calls.
    void *x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD yields a handle only if the library is already loaded; dlclose() below gives
    // that reference back.
    if (!x11) return true;
    auto intern = reinterpret_cast<decltype(&XInternAtom)>(dlsym(x11, "XInternAtom"));
    auto property =
        reinterpret_cast<decltype(&XGetWindowProperty)>(dlsym(x11, "XGetWindowProperty"));
    auto root_of =
        reinterpret_cast<decltype(&XDefaultRootWindow)>(dlsym(x11, "XDefaultRootWindow"));
    auto release = reinterpret_cast<decltype(&XFree)>(dlsym(x11, "XFree"));
    bool managed = true;
    if (intern && property && root_of && release) {
        // A window manager of the desktop's conventions names its window
        // on the root window.
        Display *d = info.info.x11.display;
        // True means look up without creating: None shows the name is unknown to this server, and
        // managed turns false without a property request.
        Atom check = intern(d, "_NET_SUPPORTING_WM_CHECK", True);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        managed = check != None &&
                  property(d, root_of(d), check, 0, 1, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
                  count == 1;
        if (data) release(data);
    }
    dlclose(x11);
    return managed;
#else
    (void)window;
    return true;
#endif
}

} // namespace host
