/*
 * Plays the emulated PC speaker through SDL2, which is loaded at run time. Opening goes in a fixed
 * order: load SDL, start its audio part, open a paused device, build the LiveSpeaker for the rate
 * and buffer size granted, make it the speaker's sink, and only then let playback run. From there
 * SDL calls callback, on a thread of its own, to fill each buffer. The destructor takes the sink
 * away and closes the device before the LiveSpeaker is freed, so neither side is left with a dead
 * pointer.
 */
#include "host/audio_device.hpp"

#include "host/live_speaker.hpp"
#include "host/quiet_stderr.hpp"
#include "pc/speaker.hpp"

#include <SDL.h>

#include <dlfcn.h>
#include <type_traits>

namespace host {
namespace {

constexpr int wanted_rate = 48000;
// 512 frames at 48,000 a second last about 10.7 ms. Both numbers are requests; open goes by what
// the device grants.
constexpr int wanted_frames = 512;

// SDL is loaded when the device is first wanted, not with the program: the
// libraries it brings (some fifty) would cost every start, --render too.
struct Sdl {
    // decltype does not evaluate its operand, so the types come from SDL's header without a symbol
    // to link against. A function added here also needs its get line in load_sdl.
    decltype(&SDL_SetHint) SetHint = nullptr;
    decltype(&SDL_InitSubSystem) InitSubSystem = nullptr;
    decltype(&SDL_QuitSubSystem) QuitSubSystem = nullptr;
    decltype(&SDL_GetError) GetError = nullptr;
    decltype(&SDL_OpenAudioDevice) OpenAudioDevice = nullptr;
    decltype(&SDL_PauseAudioDevice) PauseAudioDevice = nullptr;
    decltype(&SDL_CloseAudioDevice) CloseAudioDevice = nullptr;
};

// The library is tried once and the outcome kept: after a failure each later call gives the same
// text without another attempt.
const Sdl *load_sdl(std::string &error) {
    static Sdl sdl;
    static std::string problem;
    static bool tried = false;
    if (!tried) {
        tried = true;
        // Never closed: its threads may outlive any one device.
        void *lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            const char *why = dlerror();
            problem = std::string("cannot load SDL2: ") + (why ? why : "not found");
        } else {
            auto get = [&](auto &fn, const char *name) {
                fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
                // One missing function is enough to refuse the library; the first one missing is
                // the one named.
                if (!fn && problem.empty()) problem = std::string("SDL2 has no ") + name;
            };
            get(sdl.SetHint, "SDL_SetHint");
            get(sdl.InitSubSystem, "SDL_InitSubSystem");
            get(sdl.QuitSubSystem, "SDL_QuitSubSystem");
            get(sdl.GetError, "SDL_GetError");
            get(sdl.OpenAudioDevice, "SDL_OpenAudioDevice");
            get(sdl.PauseAudioDevice, "SDL_PauseAudioDevice");
            get(sdl.CloseAudioDevice, "SDL_CloseAudioDevice");
        }
    }
    if (!problem.empty()) {
        error = problem;
        return nullptr;
    }
    return &sdl;
}

class AudioDevice final : public SoundOutput {
  public:
    ~AudioDevice() override {
        // device_ is set only by a successful open, and a failed one has already undone its own
        // start of SDL's audio.
        if (!device_) return;
        pc::speaker::set_sink(nullptr);
        QuietStderr quiet;
        sdl_->CloseAudioDevice(device_); // returns once the callback has ended
        sdl_->QuitSubSystem(SDL_INIT_AUDIO);
    }
    void silence() override {
        if (speaker_) speaker_->silence();
    }

    bool open(std::function<uint64_t()> now_ns, std::string &error) {
        sdl_ = load_sdl(error);
        if (!sdl_) return false;
        QuietStderr quiet;
        // Must come before InitSubSystem, as SDL looks at this hint while starting; otherwise it
        // may take over SIGINT and SIGTERM.
        sdl_->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (sdl_->InitSubSystem(SDL_INIT_AUDIO) != 0) {
            error = sdl_->GetError();
            return false;
        }
        SDL_AudioSpec want{}, have{};
        want.freq = wanted_rate;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = wanted_frames;
        want.callback = &AudioDevice::callback;
        want.userdata = this;
        // Only the rate and the buffer size may differ from the request, so callback can count on
        // mono samples of 16 bits.
        device_ = sdl_->OpenAudioDevice(nullptr, 0, &want, &have,
                                        SDL_AUDIO_ALLOW_FREQUENCY_CHANGE |
                                            SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
        if (!device_) {
            // Copied before QuitSubSystem, which could change SDL's error text.
            error = sdl_->GetError();
            sdl_->QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        // The device opens paused; the callback first runs after this.
        speaker_ = std::make_unique<LiveSpeaker>(static_cast<uint32_t>(have.freq), have.samples,
                                                 std::move(now_ns));
        pc::speaker::set_sink(speaker_.get());
        sdl_->PauseAudioDevice(device_, 0);
        return true;
    }

  private:
    static void callback(void *self, Uint8 *stream, int len) {
        auto *d = static_cast<AudioDevice *>(self);
        // len is in bytes: 1024 of them are 512 samples.
        d->speaker_->fill(reinterpret_cast<int16_t *>(stream), static_cast<size_t>(len) / 2);
    }

    const Sdl *sdl_ = nullptr;
    SDL_AudioDeviceID device_ = 0;
    std::unique_ptr<LiveSpeaker> speaker_;
};

} // namespace

std::unique_ptr<SoundOutput> open_audio_device(std::function<uint64_t()> now_ns,
                                               std::string &error) {
    auto d = std::make_unique<AudioDevice>();
    if (!d->open(std::move(now_ns), error)) return nullptr;
    return d;
}

} // namespace host
