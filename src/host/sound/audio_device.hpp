// The sound card through SDL2: a callback device whose sample clock drives
// the timer interrupt and that plays the speaker (host::LiveSpeaker).
#pragma once

#include "host/sound/sound.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace host {

// Opens the default audio device (about 512 frames a buffer, 16-bit mono at
// the rate the device grants, 48,000 Hz asked for), makes it the speaker's
// sink and starts it. Null, with the reason in `error`, when there is none.
std::unique_ptr<SoundOutput> open_audio_device(std::function<uint64_t()> now_ns,
                                               std::string &error);

} // namespace host
