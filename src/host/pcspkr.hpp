// The real PC speaker, through Linux's pcspkr input device: every tone the
// emulated speaker sounds becomes an EV_SND / SND_TONE event with its
// frequency. The timer interrupt then runs on a steady-clock tick thread.
#pragma once

#include "host/sound.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace host {

constexpr const char *pcspkr_device = "/dev/input/by-path/platform-pcspkr-event-spkr";

// Opens the device at `path` once, for writing (it may as well be a FIFO,
// for a test), makes it the speaker's sink and starts the ticks. Null, with
// what the user can do about it in `error`, when it cannot be opened.
std::unique_ptr<SoundOutput> open_pcspkr(const char *path, std::function<uint64_t()> now_ns,
                                         std::string &error);

// What the user is told when opening the device at `path` failed with
// `error_number`, with the usual remedy.
std::string pcspkr_problem(const char *path, int error_number);

} // namespace host
