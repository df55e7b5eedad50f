// SDL, loaded when it is first called rather than with the program: the
// window and the audio device call it as usual, and these definitions open
// the library (and the fifty it brings) only then, so that a start that
// never draws a window or opens a sound card (a --render, the terminal
// without sound) pays nothing for it. Without the library, every call
// fails as SDL's own calls fail, and SDL_GetError says why.
#include <SDL.h>
#include <SDL_syswm.h>

#include <dlfcn.h>
#include <mutex>
#include <string>
#include <type_traits>

namespace {

// A null `handle` means the load failed, and `problem` then holds the reason; after a successful
// load `problem` stays empty.
struct Library {
    void *handle = nullptr;
    std::string problem;
};

// The outcome of the first call stands for the whole run: a failed load is remembered and not
// tried again.
const Library &library() {
    // Opened once (a thread-safe static), never closed: its threads may
    // outlive any one caller.
    static const Library lib = [] {
        Library l;
        // RTLD_NOW resolves the library's functions during the load, so an unresolved one shows up
        // here as a failure and not in the middle of a later call. RTLD_LOCAL keeps SDL's names
        // out of the global scope, where the functions below have the same names.
        l.handle = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!l.handle) {
            // dlerror clears its message once read and may return null, so it is called a single
            // time and tested before it joins the string.
            const char *why = dlerror();
            l.problem = std::string("cannot load SDL2: ") + (why ? why : "not found");
        }
        return l;
    }();
    return lib;
}

// `Fn` is a function type, such as decltype(SDL_GetError), so the result is a pointer to it. Null
// means either that the library did not load or that the loaded one lacks the name; callers treat
// both alike.
template <typename Fn> Fn *find(const char *name) {
    const Library &l = library();
    return l.handle ? reinterpret_cast<Fn *>(dlsym(l.handle, name)) : nullptr;
}

// What a call returns when SDL cannot be had: SDL's own failure values.
template <typename R> R failed() {
    // The branch is picked at compile time from the return type: SDL_CreateWindow gives nullptr,
    // SDL_InitSubSystem -1, SDL_OpenAudioDevice 0 and SDL_SetHint SDL_FALSE.
    if constexpr (std::is_void_v<R>)
        return;
    else if constexpr (std::is_pointer_v<R>)
        return nullptr;
    else if constexpr (std::is_same_v<R, int>)
        return -1;
    else
        return R{};
}

} // namespace

// The whole rest of a forwarding function: it returns on both paths, so nothing may follow it.
// Each function gets its own static `fn`, looked up on the first call under the language's guard
// for statics and kept afterwards, null included. Taking the type from SDL's own declaration keeps
// pointer and header in step, and the call inside decltype is not evaluated, so the function does
// not call itself.
#define ZIMBRAL_SDL_CALL(name, ...)                                                                \
    static auto *fn = find<decltype(name)>(#name);                                                 \
    if (!fn) return failed<decltype(name(__VA_ARGS__))>();                                         \
    return fn(__VA_ARGS__)

const char *SDL_GetError(void) {
    // Not the macro, which would return null here, while callers expect a string. The fallback
    // text lives in the static Library, so the pointer stays valid after the return.
    static auto *fn = find<decltype(SDL_GetError)>("SDL_GetError");
    return fn ? fn() : library().problem.c_str();
}

// When this gives null because SDL could not be loaded, SDL_GetError holds the loader's message.
SDL_Renderer *SDL_CreateRenderer(SDL_Window *window, int index, Uint32 flags) {
    ZIMBRAL_SDL_CALL(SDL_CreateRenderer, window, index, flags);
}

SDL_Texture *SDL_CreateTexture(SDL_Renderer *renderer, Uint32 format, int access, int w, int h) {
    ZIMBRAL_SDL_CALL(SDL_CreateTexture, renderer, format, access, w, h);
}

SDL_Window *SDL_CreateWindow(const char *title, int x, int y, int w, int h, Uint32 flags) {
    ZIMBRAL_SDL_CALL(SDL_CreateWindow, title, x, y, w, h, flags);
}

// Without the library this does nothing, which is enough: creation then returned null and there is
// nothing to release.
void SDL_DestroyRenderer(SDL_Renderer *renderer) {
    ZIMBRAL_SDL_CALL(SDL_DestroyRenderer, renderer);
}

void SDL_DestroyTexture(SDL_Texture *texture) {
    ZIMBRAL_SDL_CALL(SDL_DestroyTexture, texture);
}

void SDL_DestroyWindow(SDL_Window *window) {
    ZIMBRAL_SDL_CALL(SDL_DestroyWindow, window);
}

// On a failed load `rect` is left untouched, so the result has to be checked before it is read.
int SDL_GetDisplayUsableBounds(int displayIndex, SDL_Rect *rect) {
    ZIMBRAL_SDL_CALL(SDL_GetDisplayUsableBounds, displayIndex, rect);
}

int SDL_GetRendererOutputSize(SDL_Renderer *renderer, int *w, int *h) {
    ZIMBRAL_SDL_CALL(SDL_GetRendererOutputSize, renderer, w, h);
}

Uint32 SDL_GetWindowFlags(SDL_Window *window) {
    ZIMBRAL_SDL_CALL(SDL_GetWindowFlags, window);
}

Uint32 SDL_GetWindowID(SDL_Window *window) {
    ZIMBRAL_SDL_CALL(SDL_GetWindowID, window);
}

// Returns nothing to show a failure: without the library, `w` and `h` keep whatever the caller put
// in them.
void SDL_GetWindowSize(SDL_Window *window, int *w, int *h) {
    ZIMBRAL_SDL_CALL(SDL_GetWindowSize, window, w, h);
}

// The window starts and ends its subsystem on the program's thread, the
// audio device on a thread of its own: SDL counts its subsystems without a
// lock, so these calls take one of ours.
namespace {
// A static inside a function, so the mutex exists by its first use whatever the order of start-up.
// Both subsystem calls must share this one.
std::mutex &subsystem_lock() {
    static std::mutex m;
    return m;
}
} // namespace

int SDL_InitSubSystem(Uint32 flags) {
    // Taken before the macro, so the lock covers the first lookup as well as the call, and is held
    // until the function returns.
    std::lock_guard<std::mutex> hold(subsystem_lock());
    ZIMBRAL_SDL_CALL(SDL_InitSubSystem, flags);
}

int SDL_PollEvent(SDL_Event *event) {
    ZIMBRAL_SDL_CALL(SDL_PollEvent, event);
}

int SDL_PushEvent(SDL_Event *event) {
    ZIMBRAL_SDL_CALL(SDL_PushEvent, event);
}

void SDL_QuitSubSystem(Uint32 flags) {
    // The same lock as in SDL_InitSubSystem; with another one, a start and an end on two threads
    // could change SDL's count together.
    std::lock_guard<std::mutex> hold(subsystem_lock());
    ZIMBRAL_SDL_CALL(SDL_QuitSubSystem, flags);
}

void SDL_TLSCleanup(void) {
    // With no arguments after the name the macro's argument list is empty and the call becomes
    // fn().
    ZIMBRAL_SDL_CALL(SDL_TLSCleanup);
}

Uint32 SDL_RegisterEvents(int numevents) {
    ZIMBRAL_SDL_CALL(SDL_RegisterEvents, numevents);
}

int SDL_RenderClear(SDL_Renderer *renderer) {
    ZIMBRAL_SDL_CALL(SDL_RenderClear, renderer);
}

int SDL_RenderCopy(SDL_Renderer *renderer, SDL_Texture *texture, const SDL_Rect *srcrect,
                   const SDL_Rect *dstrect) {
    ZIMBRAL_SDL_CALL(SDL_RenderCopy, renderer, texture, srcrect, dstrect);
}

void SDL_RenderPresent(SDL_Renderer *renderer) {
    ZIMBRAL_SDL_CALL(SDL_RenderPresent, renderer);
}

int SDL_RenderReadPixels(SDL_Renderer *renderer, const SDL_Rect *rect, Uint32 format, void *pixels,
                         int pitch) {
    ZIMBRAL_SDL_CALL(SDL_RenderReadPixels, renderer, rect, format, pixels, pitch);
}

SDL_bool SDL_SetHint(const char *name, const char *value) {
    // Even a hint opens the library if nothing has yet, so setting one early gives up the cheap
    // start.
    ZIMBRAL_SDL_CALL(SDL_SetHint, name, value);
}

int SDL_SetRenderDrawColor(SDL_Renderer *renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a) {
    ZIMBRAL_SDL_CALL(SDL_SetRenderDrawColor, renderer, r, g, b, a);
}

int SDL_SetTextureBlendMode(SDL_Texture *texture, SDL_BlendMode blendMode) {
    ZIMBRAL_SDL_CALL(SDL_SetTextureBlendMode, texture, blendMode);
}

int SDL_SetTextureScaleMode(SDL_Texture *texture, SDL_ScaleMode scaleMode) {
    ZIMBRAL_SDL_CALL(SDL_SetTextureScaleMode, texture, scaleMode);
}

int SDL_SetWindowFullscreen(SDL_Window *window, Uint32 flags) {
    ZIMBRAL_SDL_CALL(SDL_SetWindowFullscreen, window, flags);
}

void SDL_SetWindowMinimumSize(SDL_Window *window, int min_w, int min_h) {
    ZIMBRAL_SDL_CALL(SDL_SetWindowMinimumSize, window, min_w, min_h);
}

int SDL_ShowCursor(int toggle) {
    ZIMBRAL_SDL_CALL(SDL_ShowCursor, toggle);
}

int SDL_UpdateTexture(SDL_Texture *texture, const SDL_Rect *rect, const void *pixels, int pitch) {
    ZIMBRAL_SDL_CALL(SDL_UpdateTexture, texture, rect, pixels, pitch);
}

int SDL_WaitEventTimeout(SDL_Event *event, int timeout) {
    ZIMBRAL_SDL_CALL(SDL_WaitEventTimeout, event, timeout);
}

SDL_AudioDeviceID SDL_OpenAudioDevice(const char *device, int iscapture,
                                      const SDL_AudioSpec *desired, SDL_AudioSpec *obtained,
                                      int allowed_changes) {
    // SDL's device numbers are not 0 for a device opened here, so the 0 of a failed load reads as
    // a failure.
    ZIMBRAL_SDL_CALL(SDL_OpenAudioDevice, device, iscapture, desired, obtained, allowed_changes);
}

void SDL_PauseAudioDevice(SDL_AudioDeviceID dev, int pause_on) {
    // SDL opens a device paused; a `pause_on` of 0 is what starts the sound.
    ZIMBRAL_SDL_CALL(SDL_PauseAudioDevice, dev, pause_on);
}

void SDL_CloseAudioDevice(SDL_AudioDeviceID dev) {
    ZIMBRAL_SDL_CALL(SDL_CloseAudioDevice, dev);
}

void SDL_SetWindowPosition(SDL_Window *window, int x, int y) {
    ZIMBRAL_SDL_CALL(SDL_SetWindowPosition, window, x, y);
}

void SDL_SetWindowSize(SDL_Window *window, int w, int h) {
    ZIMBRAL_SDL_CALL(SDL_SetWindowSize, window, w, h);
}

void SDL_SetWindowTitle(SDL_Window *window, const char *title) {
    ZIMBRAL_SDL_CALL(SDL_SetWindowTitle, window, title);
}

void SDL_SetWindowIcon(SDL_Window *window, SDL_Surface *icon) {
    ZIMBRAL_SDL_CALL(SDL_SetWindowIcon, window, icon);
}

SDL_Surface *SDL_CreateRGBSurfaceWithFormatFrom(void *pixels, int width, int height, int depth,
                                                int pitch, Uint32 format) {
    // The surface uses the caller's pixels without copying them, so they must outlive it;
    // set_window_icon keeps its vector until the surface is freed.
    ZIMBRAL_SDL_CALL(SDL_CreateRGBSurfaceWithFormatFrom, pixels, width, height, depth, pitch,
                     format);
}

void SDL_FreeSurface(SDL_Surface *surface) {
    ZIMBRAL_SDL_CALL(SDL_FreeSurface, surface);
}

int SDL_SetRenderTarget(SDL_Renderer *renderer, SDL_Texture *texture) {
    // A null texture turns drawing back to the window.
    ZIMBRAL_SDL_CALL(SDL_SetRenderTarget, renderer, texture);
}

SDL_bool SDL_GetWindowWMInfo(SDL_Window *window, SDL_SysWMinfo *info) {
    // SDL reads info->version to learn which layout the caller was built with, so it must be
    // filled in before the call.
    ZIMBRAL_SDL_CALL(SDL_GetWindowWMInfo, window, info);
}

const char *SDL_GetCurrentVideoDriver(void) {
    // Null can mean a failed load or that no video driver is started; test it before using it as a
    // string.
    ZIMBRAL_SDL_CALL(SDL_GetCurrentVideoDriver);
}

int SDL_GetWindowDisplayIndex(SDL_Window *window) {
    ZIMBRAL_SDL_CALL(SDL_GetWindowDisplayIndex, window);
}

int SDL_GetDisplayBounds(int displayIndex, SDL_Rect *rect) {
    ZIMBRAL_SDL_CALL(SDL_GetDisplayBounds, displayIndex, rect);
}

void SDL_GetWindowPosition(SDL_Window *window, int *x, int *y) {
    ZIMBRAL_SDL_CALL(SDL_GetWindowPosition, window, x, y);
}

SDL_Surface *SDL_GetWindowSurface(SDL_Window *window) {
    // The surface belongs to the window: the caller must not free it, and must fetch it again
    // after a resize.
    ZIMBRAL_SDL_CALL(SDL_GetWindowSurface, window);
}

int SDL_UpdateWindowSurface(SDL_Window *window) {
    ZIMBRAL_SDL_CALL(SDL_UpdateWindowSurface, window);
}

int SDL_UpdateWindowSurfaceRects(SDL_Window *window, const SDL_Rect *rects, int numrects) {
    ZIMBRAL_SDL_CALL(SDL_UpdateWindowSurfaceRects, window, rects, numrects);
}

int SDL_UpperBlitScaled(SDL_Surface *src, const SDL_Rect *srcrect, SDL_Surface *dst,
                        SDL_Rect *dstrect) {
    // SDL_BlitScaled is a macro for this name, so calls written that way arrive here.
    ZIMBRAL_SDL_CALL(SDL_UpperBlitScaled, src, srcrect, dst, dstrect);
}

int SDL_FillRect(SDL_Surface *dst, const SDL_Rect *rect, Uint32 color) {
    ZIMBRAL_SDL_CALL(SDL_FillRect, dst, rect, color);
}

Uint32 SDL_MapRGB(const SDL_PixelFormat *format, Uint8 r, Uint8 g, Uint8 b) {
    // The 0 of a failed load cannot be told from a real colour value, so this result is no test
    // for failure.
    ZIMBRAL_SDL_CALL(SDL_MapRGB, format, r, g, b);
}

int SDL_ConvertPixels(int width, int height, Uint32 src_format, const void *src, int src_pitch,
                      Uint32 dst_format, void *dst, int dst_pitch) {
    // Both pitches are bytes per row, not pixels. Without the library `dst` is left as it was and
    // the result is -1.
    ZIMBRAL_SDL_CALL(SDL_ConvertPixels, width, height, src_format, src, src_pitch, dst_format, dst,
                     dst_pitch);
}
