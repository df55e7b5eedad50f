/*
 * Turns one browser key press into the character and scan code pair the PC's keyboard delivers.
 * The physical key gives the scan code through a table and two computed ranges, while the key's
 * name or typed text gives the character. Named keys are tried first, and what remains must be a
 * single character that code page 437 has. The functions keep no state, so each press is decided
 * from its arguments alone.
 */
#include "host/web/keys.hpp"

#include "host/terminal/cp437.hpp"

#include <cstdlib>
#include <cstring>

namespace host::web {
namespace {
namespace scan = pc::keyboard::scan;
using pc::keyboard::Keystroke;

struct Named {
    const char *code;
    uint8_t scan;
};
// Letters and digits are absent because pc_scan works them out. Several codes share a scan code,
// such as Enter and NumpadEnter at 0x1C, so the two keys can't be told apart afterwards.
constexpr Named places[] = {
    {"Escape", 0x01},
    {"Minus", 0x0C},
    {"Equal", 0x0D},
    {"Backspace", 0x0E},
    {"Tab", 0x0F},
    {"BracketLeft", 0x1A},
    {"BracketRight", 0x1B},
    {"Enter", 0x1C},
    {"NumpadEnter", 0x1C},
    {"Semicolon", 0x27},
    {"Quote", 0x28},
    {"Backquote", 0x29},
    {"Backslash", 0x2B},
    {"Comma", 0x33},
    {"Period", 0x34},
    {"Slash", 0x35},
    {"NumpadDivide", 0x35},
    {"NumpadMultiply", 0x37},
    {"Space", 0x39},
    {"NumpadSubtract", 0x4A},
    {"NumpadAdd", 0x4E},
    {"IntlBackslash", 0x56},
    {"Home", scan::home},
    {"ArrowUp", scan::up},
    {"PageUp", scan::page_up},
    {"ArrowLeft", scan::left},
    {"ArrowRight", scan::right},
    {"End", scan::end},
    {"ArrowDown", scan::down},
    {"PageDown", scan::page_down},
    {"Insert", scan::insert},
    {"Delete", scan::del},
    {"Numpad7", scan::home},
    {"Numpad8", scan::up},
    {"Numpad9", scan::page_up},
    {"Numpad4", scan::left},
    {"Numpad5", 0x4C},
    {"Numpad6", scan::right},
    {"Numpad1", scan::end},
    {"Numpad2", scan::down},
    {"Numpad3", scan::page_down},
    {"Numpad0", scan::insert},
    {"NumpadDecimal", scan::del},
};

// The keys of the cursor block by their names, and Ctrl with them as the
// BIOS codes it.
uint8_t cursor_key(const std::string &key, bool ctrl) {
    if (key == "ArrowUp") return scan::up;
    if (key == "ArrowDown") return scan::down;
    // Ctrl changes the code only for the keys that test it here; Up, Down, Insert and Delete keep
    // their plain code.
    if (key == "ArrowLeft") return ctrl ? 0x73 : scan::left;
    if (key == "ArrowRight") return ctrl ? 0x74 : scan::right;
    if (key == "Home") return ctrl ? 0x77 : scan::home;
    if (key == "End") return ctrl ? 0x75 : scan::end;
    if (key == "PageUp") return ctrl ? 0x84 : scan::page_up;
    if (key == "PageDown") return ctrl ? 0x76 : scan::page_down;
    if (key == "Insert") return scan::insert;
    if (key == "Delete") return scan::del;
    // Zero tells keystroke_for that this is no cursor key, and it goes on to the other names.
    return 0;
}

// F1..F12 with the modifiers, as the BIOS codes them.
uint8_t function_key(int n, unsigned mod) {
    bool s = mod & shift, c = mod & ctrl, a = mod & alt;
    // F11 and F12 have code ranges of their own, apart from F1 to F10. Alt wins over Ctrl, and
    // Ctrl over Shift: Ctrl+F5 gives 0x5E + 4 = 0x62, Shift+F12 gives 0x87 + 1 = 0x88.
    if (n <= 10) {
        int i = n - 1;
        return static_cast<uint8_t>((a ? 0x68 : c ? 0x5E : s ? 0x54 : scan::f1) + i);
    }
    int i = n - 11;
    return static_cast<uint8_t>((a ? 0x8B : c ? 0x89 : s ? 0x87 : 0x85) + i);
}

// One character of UTF-8, or -1 when `text` is not exactly one.
int32_t single_char(const std::string &text) {
    if (text.empty()) return -1;
    auto c = static_cast<unsigned char>(text[0]);
    // The lead byte tells how many bytes follow. A name such as "Shift" starts with an ASCII byte,
    // so its length doesn't match and it is refused.
    size_t more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : 3;
    if (text.size() != more + 1) return -1;
    // The mask keeps the lead byte's payload bits: for C3 A9, 0xC3 & 0x1F is 3, and 3 << 6 | 0x29
    // gives 0xE9.
    int32_t cp = more ? c & (0x3F >> more) : c;
    for (size_t i = 1; i <= more; ++i) cp = cp << 6 | (static_cast<unsigned char>(text[i]) & 0x3F);
    return cp;
}
} // namespace

uint8_t pc_scan(const std::string &code) {
    static constexpr uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                            0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                            0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    // The table runs in alphabetical order: "KeyQ" takes entry 16, which is 0x10.
    if (code.size() == 4 && code.compare(0, 3, "Key") == 0 && code[3] >= 'A' && code[3] <= 'Z')
        return letters[code[3] - 'A'];
    // The digit row runs from 1 to 9 and then 0, so "Digit9" gives 0x0A and "Digit0" 0x0B.
    if (code.size() == 6 && code.compare(0, 5, "Digit") == 0 && code[5] >= '0' && code[5] <= '9')
        return static_cast<uint8_t>(code[5] == '0' ? 0x0B : 0x02 + (code[5] - '1'));
    for (const Named &n : places)
        if (code == n.code) return n.scan;
    return 0;
}

std::optional<Keystroke> keystroke_for(const std::string &code, const std::string &key,
                                       unsigned mod, bool piano) {
    bool is_ctrl = mod & ctrl, is_alt = mod & alt;
    uint8_t place = pc_scan(code);
    // With Ctrl or Alt held the piano rule is skipped, so those combinations still follow the
    // layout.
    if (piano && !is_ctrl && !is_alt) {
        // Shift alone picks the case here, since `key` isn't looked at. The key at "KeyZ" gives
        // 'z' with 0x2C even where the layout types y.
        if (code.size() == 4 && code.compare(0, 3, "Key") == 0 && place)
            return Keystroke{static_cast<uint8_t>((mod & shift) ? code[3] : code[3] | 0x20), place};
        if (code.size() == 6 && code.compare(0, 5, "Digit") == 0 && place)
            return Keystroke{static_cast<uint8_t>(code[5]), place};
    }
    // The length test leaves a plain "F" to the letter handling below. "F13" and up match nothing
    // further on and end as no keystroke.
    if (key.size() >= 2 && key[0] == 'F' && key[1] >= '1' && key[1] <= '9') {
        int n = std::atoi(key.c_str() + 1);
        if (n >= 1 && n <= 12) return Keystroke{0, function_key(n, mod)};
    }
    if (uint8_t c = cursor_key(key, is_ctrl)) return Keystroke{0, c};
    if (key == "Enter") return Keystroke{static_cast<uint8_t>(is_ctrl ? 10 : 13), 0x1C};
    if (key == "Escape") return Keystroke{27, 0x01};
    if (key == "Backspace") return Keystroke{static_cast<uint8_t>(is_ctrl ? 127 : 8), 0x0E};
    if (key == "Tab") return (mod & shift) ? Keystroke{0, 0x0F} : Keystroke{9, 0x0F};
    int32_t ch = single_char(key);
    if (ch < 0) return std::nullopt; // Shift, Control, Dead, Unidentified, ...
    bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
    // Alt with a letter gives character 0, so only the scan code tells which letter it was. With
    // both Ctrl and Alt held, neither letter rule applies and the typed character goes through.
    if (letter && is_alt && !is_ctrl) return Keystroke{0, place};
    // Setting bit 0x20 makes both cases give the same control code: 'C' becomes 0x63, less 0x61,
    // plus 1, which is 3.
    if (letter && is_ctrl && !is_alt)
        return Keystroke{static_cast<uint8_t>((ch | 0x20) - 'a' + 1), place};
    int pc = cp437::from_unicode(static_cast<char32_t>(ch));
    if (pc <= 0) return std::nullopt;
    // `place` may be 0 here: a character from a key that pc_scan doesn't know is still delivered.
    return Keystroke{static_cast<uint8_t>(pc), place};
}

} // namespace host::web
