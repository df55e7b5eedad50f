// The real PC speaker, through Linux's pcspkr input device: every tone the
// emulated speaker sounds becomes an EV_SND / SND_TONE event with its
// frequency. The timer interrupt then runs on a steady-clock tick thread.
#pragma once

#include "host/sound/sound.hpp"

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

// The udev rule that tags the device `uaccess`, so that the user at the
// console may write to it; installed under this name in lib/udev/rules.d.
constexpr const char *pcspkr_rule =
    "ACTION!=\"remove\", SUBSYSTEM==\"input\", ATTRS{name}==\"PC Speaker\", "
    "ENV{DEVNAME}!=\"\", TAG+=\"uaccess\"";
constexpr const char *pcspkr_rule_file = "70-zimbral-pcspkr.rules";

// Where an installation put the rule (beside the program's bin folder, or
// the system's), or empty when it is nowhere to be found.
std::string installed_pcspkr_rule();

// What the user is told when opening the device at `path` failed with
// `error_number`, with the usual remedy; `installed_rule` is where the rule
// was installed, if it was.
std::string pcspkr_problem(const char *path, int error_number,
                           const std::string &installed_rule = installed_pcspkr_rule());

} // namespace host
