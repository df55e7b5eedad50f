// Tunes written as text: a GRUB_INIT_TUNE line (as /etc/default/grub holds
// it) or the arguments of GRUB's play command, and beep command lines (as
// shell scripts hold them), made into songs.
#pragma once

#include "exchange/tune.hpp"

#include <cstdint>
#include <vector>

namespace exchange {

// True when the bytes are text rather than a MIDI file.
bool is_tune_text(const std::vector<uint8_t> &bytes);

// The tune as GRUB or beep would play it, on the note scale when every
// pitch is one of its notes, else on a user scale in Hz that holds them.
// `speed` as for import_midi.
Imported import_line(const std::vector<uint8_t> &text, int speed);

} // namespace exchange
