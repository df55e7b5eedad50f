// WRITE (the W key): the song in another program's format, in the current
// folder: NAME.WAV, NAME.MID, NAME.GRUB (a GRUB_INIT_TUNE line) or
// NAME.BEEP (a beep command), asked for on the message line as SAVE asks.
#pragma once

#include <string>
#include <vector>

namespace files {

// Writes the WAV file `wav_path` (a host path) of the song file `song` as
// the offline render does. The render takes over the emulated PC, so the
// running editor has it done outside itself; the host sets this. False
// when no WAV was written.
using WavRenderer = bool (*)(const std::vector<uint8_t> &song, const std::string &wav_path);
extern WavRenderer render_wav;

void write_export();

} // namespace files
