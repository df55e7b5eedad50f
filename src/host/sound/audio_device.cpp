#include "host/sound/audio_device.hpp"

#include "host/quiet_stderr.hpp"
#include "host/sound/live_speaker.hpp"
#include "pc/speaker.hpp"

#include <SDL.h>

namespace host {
namespace {

constexpr int wanted_rate = 48000;
constexpr int wanted_frames = 512;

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
