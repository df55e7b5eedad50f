// The audio device, there only while something is heard. The device is
// opened on a thread of its own when sound is first needed (a song plays or
// the program sounds a tone) or a moment after the start, so that neither
// SDL nor the sound server stands in the way of the first frame; after a
// while of silence it is closed, so that an idle editor costs what a silent
// one costs; the next tone opens it again.
//
// While no device is open, that thread is the machine's resting tick
// source (see pc::cpu): it sleeps until the program looks at the ticks or
// asks for sound, and raises what fell due meanwhile as one batch.
#pragma once

#include "host/sound/sound.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace host {

struct AudioTimes {
    // The first open is tried this long after the start at the latest.
    uint64_t first_try_ns = 500000000;
    // The device is closed after this long without a sound.
    uint64_t rest_after_ns = 2000000000;
};

// Starts the ticks at once; `no_device` is told, once and from another
// thread, why there is no audio device when there is none (the ticks then
// go on on a steady-clock thread, silently).
std::unique_ptr<SoundOutput>
open_audio_on_demand(std::function<uint64_t()> now_ns,
                     std::function<void(const std::string &)> no_device,
                     AudioTimes times = AudioTimes{});

} // namespace host
