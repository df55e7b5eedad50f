// The sound card through SDL2: a callback device whose sample clock drives
// the timer interrupt and that plays the speaker (host::LiveSpeaker).
#pragma once

#include "host/sound/sound.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace host {

class LiveSpeaker;

class AudioDevice final : public SoundOutput {
  public:
    // Opens the default audio device (about 512 frames a buffer, 16-bit mono
    // at the rate the device grants, 48,000 Hz asked for), makes it the
    // speaker's sink and starts it. Null, with the reason in `error`, when
    // there is none.
    static std::unique_ptr<AudioDevice> open(std::function<uint64_t()> now_ns, std::string &error);
    ~AudioDevice() override; // closes the device; its callback has ended
    void silence() override;
    // Changes made before this device was the sink were not heard: what the
    // speaker does now sounds from the first buffer on.
    void speaker_stands();

  private:
    AudioDevice() = default;
    static void callback(void *self, uint8_t *stream, int len);
    uint32_t device_ = 0;
    std::unique_ptr<LiveSpeaker> speaker_;
};

// For a thread of ours that opened or closed devices, before it ends: what
// SDL keeps for the thread (its error text) is let go.
void audio_thread_ends();

// AudioDevice::open as a plain sound output.
std::unique_ptr<SoundOutput> open_audio_device(std::function<uint64_t()> now_ns,
                                               std::string &error);

} // namespace host
