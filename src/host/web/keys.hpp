// A browser's key presses as the PC's keyboard gives them: the scan code
// from KeyboardEvent.code (the key's place, whatever the layout), the
// character from KeyboardEvent.key (what the layout types), the keys that
// type nothing by their names.
#pragma once

#include "pc/keyboard.hpp"

#include <optional>
#include <string>

namespace host::web {

enum Modifier : unsigned { shift = 1, ctrl = 2, alt = 4 };

// The PC's scan code (set 1) of the key at `code` ("KeyA", "Digit1",
// "ArrowUp", ...); 0 for a key the PC has not.
uint8_t pc_scan(const std::string &code);

// The keystroke of a key press, or nothing for one the PC would not see
// (a modifier by itself, a character outside code page 437). With `piano`
// (the K entry is on) a letter or digit key types what it types on a US
// keyboard, so that the piano rows lie where a tracker's do on any layout.
std::optional<pc::keyboard::Keystroke> keystroke_for(const std::string &code,
                                                     const std::string &key, unsigned modifiers,
                                                     bool piano = false);

} // namespace host::web
