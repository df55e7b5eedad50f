// Keyboard input: keys, numbers and names typed at the cursor.
#include "pc/conio.hpp"
#include "pc/keyboard.hpp"
#include "shell/startup.hpp"
#include "support/testing.hpp"
#include "ui/keys.hpp"
#include "ui/screen.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace pc::conio;
namespace scan = pc::keyboard::scan;

// Tests script keystrokes at fixed times, then run ui::ret_num or ui::string_in on the headless
// host and check the value returned or the screen. Typed text shows from column 20, row 21, where
// SetUp leaves the cursor.
struct Keys : ::testing::Test {
    host::Headless m;
    void SetUp() override {
        shell::reset_program();
        shell::init_text();
        // clrscr fills with the current attribute, so the colour comes first; win_info is read
        // after both.
        textattr(0x1E);
        clrscr();
        gettextinfo(&ui::win_info);
        gotoxy(20, 21);
    }
    // Types the script, each entry 10 ms apart: a char, or 0x100 + scan code.
    void type(std::initializer_list<int> script) {
        // Times restart at 10 ms on each call, so a script goes in one call.
        double t = 10;
        for (int k : script) {
            if (k >= 0x100)
                m.key_extended(t, static_cast<uint8_t>(k - 0x100));
            else
                m.key(t, static_cast<uint8_t>(k));
            t += 10;
        }
    }
    int number() {
        // No case expects -1, so a result that was never stored cannot pass for a typed 0.
        int result = -1;
        EXPECT_EQ(m.run([&] { result = ui::ret_num(); }), 0);
        return result;
    }
    std::optional<std::string> name() {
        const char *text = nullptr;
        EXPECT_EQ(m.run([&] { text = ui::string_in(); }), 0);
        // A null pointer becomes nullopt, which keeps "no name" apart from an empty one.
        return text ? std::optional<std::string>(text) : std::nullopt;
    }
};

constexpr int up = 0x100 + scan::up, page_up = 0x100 + scan::page_up;

TEST_F(Keys, GetCharGivesOneCodePerKey) {
    type({0x100 + scan::page_down, 27, 'a'});
    std::vector<int> got;
    m.run([&] {
        for (int i = 0; i < 3; ++i) got.push_back(ui::get_char());
    });
    EXPECT_EQ(got, (std::vector<int>{0x5100, 27, 'a'}));
}

// 70000 - 65536 = 4464 and 40000 - 65536 = -25536. A sixth digit is ignored, not wrapped: 123456
// gives 12345. Esc gives 0 whatever was typed.
TEST_F(Keys, NumbersWrapAsSixteenBitIntegers) {
    struct Case {
        std::initializer_list<int> keys;
        int value;
    } cases[] = {
        {{'7', '0', '0', '0', '0', 13}, 4464},
        {{'4', '0', '0', '0', '0', 13}, -25536},
        {{'1', '2', 8, 13}, 1},
        {{13}, 0},
        {{'5', 27}, 0},
        {{'a', '-', up, '3', 13}, 3},
        {{'1', '2', '3', '4', '5', '6', 13}, 12345},
    };
    for (const auto &c : cases) {
        SetUp();
        type(c.keys);
        EXPECT_EQ(number(), c.value);
    }
}

TEST_F(Keys, BackspaceWipesTheLastDigitOnScreen) {
    type({'1', '2', 8, 13});
    EXPECT_EQ(number(), 1);
    EXPECT_EQ(m.text(20, 21, 5), "1    ");
    EXPECT_EQ(m.attr(20, 21), 0x1E);
}

TEST_F(Keys, BackspaceFirstChangesNothing) {
    type({8, 13});
    std::string before = m.dump();
    EXPECT_EQ(number(), 0);
    EXPECT_EQ(m.dump(), before);
}

TEST_F(Keys, NamesTakeQuotesButNotBlanksOrBangs) {
    type({'a', ' ', '!', '"', 'b', 13});
    EXPECT_EQ(name(), std::optional<std::string>("a\"b"));
    EXPECT_EQ(m.text(20, 21, 4), "a\"b ");
}

TEST_F(Keys, NameEditingAndEndings) {
    // The scan codes 0x48 and 0x49 are the character codes of H and I.
    type({up, page_up, 13});
    EXPECT_EQ(name(), std::optional<std::string>("HI")) << "scan codes enter as letters";

    SetUp();
    type({13});
    EXPECT_EQ(name(), std::nullopt) << "Enter first";

    SetUp();
    type({'x', 'y', 27});
    EXPECT_EQ(name(), std::nullopt) << "Esc drops what was typed";

    SetUp();
    type({'x', 'y', 8, 'z', 13});
    EXPECT_EQ(name(), std::optional<std::string>("xz"));
    EXPECT_EQ(m.text(20, 21, 3), "xz ");
}

// The script has no Enter, so only the length limit can end the entry; six of the 85 keys are
// surplus.
TEST_F(Keys, NameEndsByItselfAtSeventyNineCharacters) {
    gotoxy(1, 1);
    m.keys(10, std::string(85, 'q'), 1);
    auto got = name();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), 79u);
}

} // namespace
