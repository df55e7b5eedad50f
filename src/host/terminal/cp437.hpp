// Code page 437, the PC's character set, as Unicode: the graphic forms of
// the control codes (0x07 a bullet, 0x0D an eighth note, ...), 0x00 as a
// blank. What the terminal shows for each character of the video page, and
// what a typed Unicode character means to the program.
#pragma once

#include <cstdint>
#include <string>

namespace host::cp437 {

extern const char16_t to_unicode[256];

// The CP437 code of a typed character: ASCII as itself, the characters of
// 0x80 to 0xFF by the table; -1 for anything the PC could not type.
int from_unicode(char32_t c);

// UTF-8 for one CP437 character, appended to out.
void append_utf8(std::string &out, uint8_t ch);

} // namespace host::cp437
