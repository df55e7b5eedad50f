/*
 * Turns SDL key presses and typed text into the PC's keystrokes of character and scan code. A
 * press goes to keystroke_for first, which answers for keys that type nothing and for Ctrl or Alt
 * combinations; an empty answer leaves the key to the text it types, which text_keystrokes
 * decodes. Scan codes follow the key's place through pc_scan, while letters and digits follow the
 * layout. Nothing is kept between calls, so the caller has to carry the scan code from the press
 * over to its text.
 */
#include "host/window/keys.hpp"

#include "host/terminal/cp437.hpp"

namespace host::window_keys {
namespace {
namespace scan = pc::keyboard::scan;
using pc::keyboard::Keystroke;

constexpr uint8_t keypad_5 = 0x4C;

// The keys of the cursor block.
uint8_t cursor_key(SDL_Scancode sc) {
    // 0 means "not a cursor key", which keystroke_for relies on to go on to its other cases.
    switch (sc) {
    case SDL_SCANCODE_UP: return scan::up;
    case SDL_SCANCODE_DOWN: return scan::down;
    case SDL_SCANCODE_LEFT: return scan::left;
    case SDL_SCANCODE_RIGHT: return scan::right;
    case SDL_SCANCODE_HOME: return scan::home;
    case SDL_SCANCODE_END: return scan::end;
    case SDL_SCANCODE_PAGEUP: return scan::page_up;
    case SDL_SCANCODE_PAGEDOWN: return scan::page_down;
    case SDL_SCANCODE_INSERT: return scan::insert;
    case SDL_SCANCODE_DELETE: return scan::del;
    default: return 0;
    }
}

// The keypad without Num Lock: the cursor keys printed on it.
SDL_Scancode keypad_as_cursor(SDL_Scancode sc) {
    // Keypad 5 and the operators have no cursor key, so they come out as unknown and keep their
    // own scancode.
    switch (sc) {
    case SDL_SCANCODE_KP_8: return SDL_SCANCODE_UP;
    case SDL_SCANCODE_KP_2: return SDL_SCANCODE_DOWN;
    case SDL_SCANCODE_KP_4: return SDL_SCANCODE_LEFT;
    case SDL_SCANCODE_KP_6: return SDL_SCANCODE_RIGHT;
    case SDL_SCANCODE_KP_7: return SDL_SCANCODE_HOME;
    case SDL_SCANCODE_KP_1: return SDL_SCANCODE_END;
    case SDL_SCANCODE_KP_9: return SDL_SCANCODE_PAGEUP;
    case SDL_SCANCODE_KP_3: return SDL_SCANCODE_PAGEDOWN;
    case SDL_SCANCODE_KP_0: return SDL_SCANCODE_INSERT;
    case SDL_SCANCODE_KP_PERIOD: return SDL_SCANCODE_DELETE;
    default: return SDL_SCANCODE_UNKNOWN;
    }
}
} // namespace

uint8_t pc_scan(SDL_Scancode sc) {
    // Letters, in SDL's alphabetical order.
    static constexpr uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                            0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                            0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    // SDL numbers letters by alphabet, the PC by keyboard row, hence the table: A is 0x1E and its
    // neighbour S, at index 18, is 0x1F.
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return letters[sc - SDL_SCANCODE_A];
    // SDL puts 0 after 9, as the PC's row does: 1 gives 0x02, 9 gives 0x0A and 0 gives 0x0B.
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0) // 1..9, then 0
        return static_cast<uint8_t>(0x02 + (sc - SDL_SCANCODE_1));
    switch (sc) {
    case SDL_SCANCODE_ESCAPE: return 0x01;
    case SDL_SCANCODE_MINUS: return 0x0C;
    case SDL_SCANCODE_EQUALS: return 0x0D;
    case SDL_SCANCODE_BACKSPACE: return 0x0E;
    case SDL_SCANCODE_TAB: return 0x0F;
    case SDL_SCANCODE_LEFTBRACKET: return 0x1A;
    case SDL_SCANCODE_RIGHTBRACKET: return 0x1B;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return 0x1C;
    case SDL_SCANCODE_SEMICOLON: return 0x27;
    case SDL_SCANCODE_APOSTROPHE: return 0x28;
    case SDL_SCANCODE_GRAVE: return 0x29;
    case SDL_SCANCODE_BACKSLASH:
    case SDL_SCANCODE_NONUSHASH: return 0x2B;
    case SDL_SCANCODE_COMMA: return 0x33;
    case SDL_SCANCODE_PERIOD: return 0x34;
    case SDL_SCANCODE_SLASH:
    case SDL_SCANCODE_KP_DIVIDE: return 0x35;
    case SDL_SCANCODE_KP_MULTIPLY: return 0x37;
    case SDL_SCANCODE_SPACE: return 0x39;
    case SDL_SCANCODE_KP_MINUS: return 0x4A;
    case SDL_SCANCODE_KP_PLUS: return 0x4E;
    case SDL_SCANCODE_NONUSBACKSLASH: return 0x56;
    // The keypad digits share the cursor keys' codes even with Num Lock on; there the character
    // tells a typed 7 from Home.
    case SDL_SCANCODE_KP_7: return scan::home;
    case SDL_SCANCODE_KP_8: return scan::up;
    case SDL_SCANCODE_KP_9: return scan::page_up;
    case SDL_SCANCODE_KP_4: return scan::left;
    case SDL_SCANCODE_KP_5: return keypad_5;
    case SDL_SCANCODE_KP_6: return scan::right;
    case SDL_SCANCODE_KP_1: return scan::end;
    case SDL_SCANCODE_KP_2: return scan::down;
    case SDL_SCANCODE_KP_3: return scan::page_down;
    case SDL_SCANCODE_KP_0: return scan::insert;
    case SDL_SCANCODE_KP_PERIOD: return scan::del;
    // Function keys and the separate cursor block end here too; keystroke_for answers those before
    // it asks for a code.
    default: return 0;
    }
}

std::optional<Keystroke> keystroke_for(const SDL_Keysym &key) {
    SDL_Scancode sc = key.scancode;
    uint16_t mod = key.mod;
    bool shift = mod & KMOD_SHIFT, ctrl = mod & KMOD_CTRL;
    // AltGr types characters of the layout; only the left Alt is the PC's.
    bool alt = (mod & KMOD_LALT) && !(mod & KMOD_MODE);
    // Either Alt counts for function and cursor keys, as they type no text that AltGr could
    // change.
    const pc::keyboard::Modifiers held{shift, ctrl, (mod & KMOD_ALT) != 0};
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10)
        return Keystroke{0, pc::keyboard::modified_scan(
                                static_cast<uint8_t>(scan::f1 + (sc - SDL_SCANCODE_F1)), held)};
    if (sc == SDL_SCANCODE_F11 || sc == SDL_SCANCODE_F12)
        return Keystroke{0, pc::keyboard::modified_scan(
                                static_cast<uint8_t>(scan::f11 + (sc - SDL_SCANCODE_F11)), held)};
    // Must come before the cursor test: keypad 8 becomes Up here and returns on the next line.
    // With Num Lock on it stays a digit and arrives as text.
    if (!(mod & KMOD_NUM))
        if (SDL_Scancode cursor = keypad_as_cursor(sc); cursor != SDL_SCANCODE_UNKNOWN) sc = cursor;
    if (uint8_t c = cursor_key(sc)) return Keystroke{0, pc::keyboard::modified_scan(c, held)};
    uint8_t code = pc_scan(sc);
    switch (sc) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return Keystroke{static_cast<uint8_t>(ctrl ? 10 : 13), code};
    case SDL_SCANCODE_ESCAPE: return Keystroke{27, code};
    case SDL_SCANCODE_BACKSPACE: return Keystroke{static_cast<uint8_t>(ctrl ? 127 : 8), code};
    case SDL_SCANCODE_TAB:
        if (ctrl || shift) return Keystroke{0, pc::keyboard::modified_scan(scan::back_tab, held)};
        return Keystroke{9, code};
    default: break;
    }
    // From here the layout decides the character and the place the scan code: on a French
    // keyboard, Ctrl with the key at Q's place gives character 1 (Ctrl-A) with scan code 0x10.
    SDL_Keycode sym = key.sym;
    bool letter = sym >= SDLK_a && sym <= SDLK_z;
    if (letter && alt && !ctrl) return Keystroke{0, code};
    // Alt with the digits and - =: the BIOS's own codes.
    bool digit = sym >= SDLK_0 && sym <= SDLK_9;
    // alt_scan takes the character, not the scan code; these syms are plain ASCII, so they fit the
    // byte.
    if ((digit || sym == SDLK_MINUS || sym == SDLK_EQUALS) && alt && !ctrl)
        return Keystroke{0, pc::keyboard::alt_scan(static_cast<uint8_t>(sym))};
    // Ctrl-A is 1, Ctrl-C 3, Ctrl-Z 26. Ctrl and Alt together match none of these cases and are
    // left to the text.
    if (letter && ctrl && !alt) return Keystroke{static_cast<uint8_t>(sym - SDLK_a + 1), code};
    return std::nullopt;
}

void text_keystrokes(const char *utf8, uint8_t scan, std::vector<Keystroke> &out) {
    // Unsigned, so that bytes from 0x80 up compare as such and not as negative numbers.
    const auto *p = reinterpret_cast<const unsigned char *>(utf8);
    while (*p) {
        char32_t c = *p++;
        int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : 3;
        if (c >= 0x80) c &= 0x3F >> more;
        // The terminating zero is no continuation byte, so a sequence cut short stops there. For
        // C3 A9 the lead leaves 3, and 3 << 6 | 0x29 is U+00E9.
        for (int i = 0; i < more && (*p & 0xC0) == 0x80; ++i) c = c << 6 | (*p++ & 0x3F);
        int ch = cp437::from_unicode(c);
        // Skipped before `scan` is cleared, so the code goes to the first character that is kept.
        if (ch <= 0) continue;
        out.push_back({static_cast<uint8_t>(ch), scan});
        // One key press has one scan code; further characters of the same text carry 0.
        scan = 0;
    }
}

} // namespace host::window_keys
