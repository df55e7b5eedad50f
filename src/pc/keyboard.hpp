// The BIOS keyboard buffer: keystrokes as (character, scan code). An
// ordinary key carries its character; an extended key (arrows, function
// keys, ...) carries character 0 and its scan code.
#pragma once

#include <cstdint>

namespace pc::keyboard {

struct Keystroke {
    uint8_t ch = 0;
    uint8_t scan = 0;
};

// Host side: a key typed. Dropped (as the BIOS does) when the buffer is full.
void type(Keystroke k);
inline void type_char(uint8_t ch) {
    type({ch, 0});
}
inline void type_extended(uint8_t scan) {
    type({0, scan});
}

bool has_key();
Keystroke read(); // precondition: has_key()
int buffered();

void reset();

// Scan codes of the extended keys the program knows.
namespace scan {
constexpr uint8_t f1 = 0x3B, f2 = 0x3C, f3 = 0x3D, f4 = 0x3E, f5 = 0x3F;
constexpr uint8_t f6 = 0x40, f7 = 0x41, f8 = 0x42, f9 = 0x43, f10 = 0x44;
constexpr uint8_t home = 0x47, up = 0x48, page_up = 0x49, left = 0x4B;
constexpr uint8_t right = 0x4D, end = 0x4F, down = 0x50, page_down = 0x51;
constexpr uint8_t insert = 0x52, del = 0x53;
constexpr uint8_t f11 = 0x85, f12 = 0x86, back_tab = 0x0F;
} // namespace scan

// What the enhanced keyboard's BIOS gives for a key with Shift, Ctrl or Alt
// held, so that every host hands the program the codes a PC would.
struct Modifiers {
    bool shift = false, ctrl = false, alt = false;
};
// An extended key (one of scan::, F1 to F12 included) with modifiers: its
// BIOS scan code, as a keystroke of character 0. Alt comes before Ctrl,
// Ctrl before Shift, as the BIOS weighs them; Shift alone leaves the cursor
// keys as they are.
uint8_t modified_scan(uint8_t scan, Modifiers m);
// Alt with a typed character: the scan code of its key for a letter, the
// BIOS's own codes for the digits and - =; 0 for a character Alt does not
// change.
uint8_t alt_scan(uint8_t ch);
// The scan code of the key that types letter `ch` (either case) on a US
// keyboard; 0 for anything else.
uint8_t letter_scan(uint8_t ch);

} // namespace pc::keyboard
