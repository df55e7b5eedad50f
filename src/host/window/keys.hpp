// SDL's keys as the PC's keyboard gives them: BIOS keystrokes of
// (character, scan code), the scan codes those of the key's place on the
// keyboard, the characters those the keyboard layout types.
#pragma once

#include "pc/keyboard.hpp"

#include <SDL.h>
#include <optional>
#include <string>
#include <vector>

namespace host::window_keys {

// The PC's scan code (set 1) of the key at SDL's `scancode`; 0 for a key the
// PC has not.
uint8_t pc_scan(SDL_Scancode scancode);

// The keystroke a key press gives by itself: the keys that type no text
// (Enter, Esc, Backspace, Tab, the arrows and the keys above them, the
// function keys, the keypad's without Num Lock) and Ctrl or Alt with a
// letter. Nothing for a key whose meaning comes as text.
std::optional<pc::keyboard::Keystroke> keystroke_for(const SDL_Keysym &key);

// The keystrokes of text typed (UTF-8), the first with the scan code of the
// key that typed it. Characters the PC cannot type are left out.
void text_keystrokes(const char *utf8, uint8_t scan, std::vector<pc::keyboard::Keystroke> &out);

} // namespace host::window_keys
