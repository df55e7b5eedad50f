// Keyboard input: one key as a single code (an extended key as its scan code
// x 256), a decimal number typed at the cursor, a line of text typed at the
// cursor.
#pragma once

namespace ui {

constexpr int key_backspace = 8, key_enter = 13, key_esc = 27;
constexpr int key_up = 0x4800, key_down = 0x5000, key_left = 0x4B00, key_right = 0x4D00;
constexpr int key_home = 0x4700, key_page_up = 0x4900, key_page_down = 0x5100;
constexpr int key_f1 = 0x3B00, key_f7 = 0x4100;

int get_char();
int ret_num();           // 0 for Esc or nothing typed; 16-bit signed
const char *string_in(); // nullptr for Esc or Enter first
// The same for a field of `width` columns at the cursor: a character that
// would be echoed past its end is not taken, so the echo never runs over
// what stands beside the field (the editor's frame).
const char *string_in(int width);

} // namespace ui
