// WRITE (the W key): the song in another program's format, in the current
// folder: NAME.WAV, NAME.MID, NAME.GRUB (a GRUB_INIT_TUNE line) or
// NAME.BEEP (a beep command), asked for on the message line as SAVE asks.
#pragma once

#include "pc/safe_write.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace files {

// How a WAV render went: done, stopped by the user, or failed (`why` says
// what failed; empty when the disk did).
struct WavRender {
    enum Outcome { done, cancelled, failed } outcome;
    std::string why;
};
// Told now and then the share rendered (0 to 1); false stops the render.
using WavProgress = std::function<bool(double share)>;
// Writes the WAV of the song file `song` into `out` (the safe write's new
// file) as the offline render does. The render takes over the emulated PC,
// so the running editor has it done outside itself; the host sets this.
using WavRenderer = WavRender (*)(const std::vector<uint8_t> &song, pc::safe::Output &out,
                                  const WavProgress &progress);
extern WavRenderer render_wav;

void write_export();

} // namespace files
