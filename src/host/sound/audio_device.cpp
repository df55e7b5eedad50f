/*
 * Plays the speaker through an SDL callback device: each buffer SDL asks for is filled by a
 * LiveSpeaker, which also raises the timer interrupts falling in it. The device is opened first,
 * since the speaker is built from the rate and buffer size granted, and unpaused last, once the
 * speaker exists.
 */
#include "host/sound/audio_device.hpp"

#include "host/quiet_stderr.hpp"
#include "host/sound/live_speaker.hpp"
#include "pc/speaker.hpp"

#include <SDL.h>

namespace host {
namespace {
constexpr int wanted_rate = 48000;
constexpr int wanted_frames = 512;
} // namespace

AudioDevice::~AudioDevice() {
    if (!device_) return;
    // The speaker itself is freed only after this body, so a callback still running until the
    // close has something to fill from.
    pc::speaker::release_sink(speaker_.get());
    QuietStderr quiet;
    SDL_CloseAudioDevice(device_); // returns once the callback has ended
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioDevice::silence() {
    if (speaker_) speaker_->silence();
}

void AudioDevice::speaker_stands() {
    if (speaker_) speaker_->speaker_stands();
}

void AudioDevice::callback(void *self, uint8_t *stream, int len) {
    auto *d = static_cast<AudioDevice *>(self);
    // len counts bytes: 1024 bytes are 512 mono samples.
    d->speaker_->fill(reinterpret_cast<int16_t *>(stream), static_cast<size_t>(len) / 2);
}

std::unique_ptr<AudioDevice> AudioDevice::open(std::function<uint64_t()> now_ns,
                                               std::string &error) {
    std::unique_ptr<AudioDevice> d(new AudioDevice);
    QuietStderr quiet;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return nullptr;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = wanted_rate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = wanted_frames;
    want.callback = &AudioDevice::callback;
    want.userdata = d.get();
    // Only the rate and buffer size may differ from the request; SDL converts the rest, so the
    // callback can count on 16-bit mono.
    d->device_ =
        SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (!d->device_) {
        error = SDL_GetError();
        // The destructor returns early while device_ is 0, so a failed open gives the subsystem
        // back here.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    // The device opens paused; the callback first runs after this.
    d->speaker_ = std::make_unique<LiveSpeaker>(static_cast<uint32_t>(have.freq), have.samples,
                                                std::move(now_ns));
    pc::speaker::set_sink(d->speaker_.get());
    SDL_PauseAudioDevice(d->device_, 0);
    return d;
}

void audio_thread_ends() {
    SDL_TLSCleanup();
}

std::unique_ptr<SoundOutput> open_audio_device(std::function<uint64_t()> now_ns,
                                               std::string &error) {
    return AudioDevice::open(std::move(now_ns), error);
}

} // namespace host
