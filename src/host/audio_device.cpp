#include "host/audio_device.hpp"

#include "host/live_speaker.hpp"
#include "pc/speaker.hpp"

#include <SDL.h>

#include <fcntl.h>
#include <unistd.h>

namespace host {
namespace {

constexpr int wanted_rate = 48000;
constexpr int wanted_frames = 512;

// Audio libraries talk on standard error while they look for a device (ALSA
// lists every card it cannot find). The program says once, itself, what
// came of it, so their chatter is kept off the terminal meanwhile.
class QuietStderr {
  public:
    QuietStderr() {
        saved_ = dup(STDERR_FILENO);
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
        if (null >= 0) close(null);
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    QuietStderr(const QuietStderr &) = delete;
    QuietStderr &operator=(const QuietStderr &) = delete;

  private:
    int saved_ = -1;
};

class AudioDevice final : public SoundOutput {
  public:
    ~AudioDevice() override {
        if (!device_) return;
        pc::speaker::set_sink(nullptr);
        QuietStderr quiet;
        SDL_CloseAudioDevice(device_); // returns once the callback has ended
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    void silence() override {
        if (speaker_) speaker_->silence();
    }

    bool open(std::function<uint64_t()> now_ns, std::string &error) {
        QuietStderr quiet;
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            error = SDL_GetError();
            return false;
        }
        SDL_AudioSpec want{}, have{};
        want.freq = wanted_rate;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = wanted_frames;
        want.callback = &AudioDevice::callback;
        want.userdata = this;
        device_ =
            SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
        if (!device_) {
            error = SDL_GetError();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        // The device opens paused; the callback first runs after this.
        speaker_ = std::make_unique<LiveSpeaker>(static_cast<uint32_t>(have.freq), have.samples,
                                                 std::move(now_ns));
        pc::speaker::set_sink(speaker_.get());
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

  private:
    static void callback(void *self, Uint8 *stream, int len) {
        auto *d = static_cast<AudioDevice *>(self);
        d->speaker_->fill(reinterpret_cast<int16_t *>(stream), static_cast<size_t>(len) / 2);
    }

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
