// The page's key presses as the PC's keyboard gives them: the place from
// KeyboardEvent.code, the character from KeyboardEvent.key.
#include "host/web/keys.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace {

using host::web::keystroke_for;
using pc::keyboard::Keystroke;
namespace scan = pc::keyboard::scan;
constexpr unsigned none = 0, shift = host::web::shift, ctrl = host::web::ctrl, alt = host::web::alt;

struct Case {
    const char *code, *key;
    unsigned modifiers;
    std::optional<Keystroke> want;
};

TEST(WebKeys, KeyPressesBecomeBiosKeystrokes) {
    const Case cases[] = {
        // Letters: the layout's character, the place's scan code.
        {"KeyA", "a", none, Keystroke{'a', 0x1E}},
        {"KeyA", "A", shift, Keystroke{'A', 0x1E}},
        {"KeyQ", "a", none, Keystroke{'a', 0x10}}, // a French keyboard's A
        {"KeyP", "p", ctrl, Keystroke{16, 0x19}},
        {"KeyX", "x", alt, Keystroke{0, 0x2D}},
        {"Digit0", "0", none, Keystroke{'0', 0x0B}},
        {"Digit1", "!", shift, Keystroke{'!', 0x02}},
        {"Space", " ", none, Keystroke{' ', 0x39}},
        // Named keys.
        {"Enter", "Enter", none, Keystroke{13, 0x1C}},
        {"NumpadEnter", "Enter", none, Keystroke{13, 0x1C}},
        {"Escape", "Escape", none, Keystroke{27, 0x01}},
        {"Backspace", "Backspace", none, Keystroke{8, 0x0E}},
        {"Tab", "Tab", shift, Keystroke{0, 0x0F}},
        {"ArrowUp", "ArrowUp", none, Keystroke{0, scan::up}},
        {"ArrowLeft", "ArrowLeft", ctrl, Keystroke{0, 0x73}},
        {"PageDown", "PageDown", none, Keystroke{0, scan::page_down}},
        {"Numpad8", "ArrowUp", none, Keystroke{0, scan::up}}, // the keypad without Num Lock
        {"F1", "F1", none, Keystroke{0, scan::f1}},
        {"F7", "F7", none, Keystroke{0, scan::f7}},
        {"F1", "F1", shift, Keystroke{0, 0x54}},
        {"F12", "F12", none, Keystroke{0, 0x86}},
        // Characters of code page 437 beyond ASCII, and those outside it.
        {"Semicolon", "\xC3\xA9", none, Keystroke{0x82, 0x27}}, // é
        {"KeyE", "\xE2\x82\xAC", alt, std::nullopt},            // €
        // Keys the PC does not see by themselves.
        {"ShiftLeft", "Shift", shift, std::nullopt},
        {"Quote", "Dead", none, std::nullopt},
        {"", "Unidentified", none, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.code) + " / " + c.key);
        auto got = keystroke_for(c.code, c.key, c.modifiers);
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (!got) continue;
        EXPECT_EQ(got->ch, c.want->ch);
        EXPECT_EQ(got->scan, c.want->scan);
    }
}

TEST(WebKeys, PianoKeysGoByTheirPlace) {
    struct Piano {
        const char *code, *key;
        unsigned modifiers;
        Keystroke want;
    };
    const Piano cases[] = {
        {"KeyZ", "w", none, {'z', 0x2C}}, // a French keyboard's W is a US Z
        {"KeyQ", "a", none, {'q', 0x10}},
        {"KeyS", "S", shift, {'S', 0x1F}},
        {"Digit2", "\xC3\xA9", none, {'2', 0x03}}, // é on the French 2
        // Everything else as ever.
        {"KeyZ", "w", ctrl, {23, 0x2C}},
        {"ArrowUp", "ArrowUp", none, {0, scan::up}},
        {"Space", " ", none, {' ', 0x39}},
    };
    for (const Piano &c : cases) {
        SCOPED_TRACE(std::string(c.code) + " / " + c.key);
        auto got = keystroke_for(c.code, c.key, c.modifiers, true);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->ch, c.want.ch);
        EXPECT_EQ(got->scan, c.want.scan);
    }
}

} // namespace
