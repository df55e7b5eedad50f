// SPEED and GOTO typed on the message line, checked on the settings, the bar
// markers and the header.
#include "editor/speed.hpp"
#include "pc/conio.hpp"
#include "support/editor_setup.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using testing_support::EditorTest;

struct Speed : EditorTest {
    // SPEED as the command loop runs it: the dialog, then a redraw.
    static void speed_command() {
        // The dialog and the redraw run as one step, because the header and the message line are
        // checked only after both.
        editor::change_speed();
        editor::display_screen();
    }
};

// The capacity is the row's 3947 cells divided by the speed, rounded down: 3947 / 250 is 15
// seconds and 3947 / 32 is 123.
TEST_F(Speed, AcceptedSpeedRewritesTheBarsAndTheCapacity) {
    struct Case {
        const char *typed;
        int16_t speed, seconds;
        const char *header; // "%4i sec" then "%4i : 1"
    } cases[] = {
        {"250\r", 250, 15, "  15 sec| 250 : 1"},
        {"1\r", 1, 3947, "3947 sec|   1 : 1"},
        {"32\r", 32, 123, " 123 sec|  32 : 1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        song::view_col = 2000;
        std::string prompt;
        uint8_t highlighted = 0;
        // Runs 5 ms before the first key, while the prompt still stands and the command's label is
        // highlighted.
        m.call(at(5), [&] {
            prompt = m.text(16, 21, 22);
            highlighted = m.attr(26, 24);
        });
        m.keys(at(10), c.typed);
        ASSERT_TRUE(run(speed_command));
        EXPECT_EQ(prompt, "Enter the new SPEED : ");
        EXPECT_EQ(highlighted, 0x4F);
        EXPECT_EQ(song::speed, c.speed);
        EXPECT_EQ(song::max_seconds, c.seconds);
        EXPECT_EQ(m.text(14, 3, 8) + "|" + m.text(68, 3, 8), c.header);
        EXPECT_EQ(song::view_col, 2000) << "the notes stay where they are";
        // Checks blanks as well as bars, since the old markers must go: the 32 case follows speed
        // 1, where the whole row was bars. The second argument of cell counts bytes, hence 2 * k.
        for (int32_t k = 0; k < song::row_bytes / 2; ++k)
            ASSERT_EQ(cell(0, 2 * k)[0], (k + 1) % c.speed ? song::blank_char : song::bar_char)
                << k;
        EXPECT_EQ(m.text(16, 21, 63), std::string(63, ' '));
        EXPECT_EQ(m.attr(25, 24), 0x1F);
        EXPECT_EQ(m.attr(27, 24), 0x1E);
    }
}

// Speeds run from 1 to 250, so 251 and 0 lie just outside. Esc and an empty Enter are refused too,
// whereas Esc in GOTO moves to bar 0.
TEST_F(Speed, RefusedSpeedWaitsForAnyKeyAndLeavesNothingBehind) {
    struct Case {
        const char *typed;
        bool arrow; // dismissed with an arrow key, which sends two codes
    } cases[] = {{"251\r", false}, {"0\r", true}, {"\x1b", true}, {"\r", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        // Empties the log so that alert_heard answers for this case and not for an earlier one.
        m.clear_speaker_log();
        std::string message;
        m.keys(at(10), c.typed);
        m.call(at(200), [&] { message = m.text(16, 21, 28); });
        if (c.arrow)
            m.key_extended(at(300), 0x4D);
        else
            m.key(at(300), 'e');
        // Starts as true, so the check fails if the run never gets as far as kbhit. An arrow key's
        // second code left in the buffer would be taken as a command of its own.
        bool key_left = true;
        ASSERT_TRUE(run([&] {
            speed_command();
            key_left = pc::conio::kbhit();
        }));
        EXPECT_EQ(message, "Not a valid SPEED .. any key");
        EXPECT_FALSE(key_left);
        EXPECT_EQ(song::speed, 32);
        EXPECT_EQ(song::max_seconds, 123);
        EXPECT_EQ(cell(0, 2 * 31)[0], song::bar_char);
        EXPECT_EQ(m.text(16, 21, 63), std::string(63, ' '));
        EXPECT_EQ(m.attr(25, 24), 0x1F);
        EXPECT_EQ(m.attr(27, 24), 0x1E);
        EXPECT_TRUE(alert_heard());
    }
}

// The view starts at bar * speed cells of two bytes: 5 * 32 * 2 is 320. It may not pass 7768,
// where the last 63 cells of the row fill the view, so bar 122 (7808) is pulled back to cell 3884,
// which is bar 121 and 12 cells.
TEST_F(Speed, GotoPutsTheBarAtTheViewsLeftEdge) {
    struct Case {
        const char *typed;
        int16_t view_col;
        const char *location; // "%3i.%3i"
    } cases[] = {
        {"5\r", 320, "  5.  0"},
        {"0\r", 0, "  0.  0"},
        {"\x1b", 0, "  0.  0"},
        {"121\r", 7744, "121.  0"},
        // Past the last bar but within 7894 / 32 = 246: the song's end.
        {"122\r", 7768, "121. 12"},
        {"246\r", 7768, "121. 12"},
        // 40000 comes back as a negative number: the start.
        {"40000\r", 0, "  0.  0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        // None of the cases ends at 1000, so a GOTO that did nothing would be noticed.
        song::view_col = 1000;
        std::string prompt;
        m.call(at(5), [&] { prompt = m.text(16, 21, 29); });
        m.keys(at(10), c.typed);
        ASSERT_TRUE(run(editor::change_location));
        EXPECT_EQ(prompt, "Enter the new BAR location : ");
        EXPECT_EQ(song::view_col, c.view_col);
        EXPECT_EQ(m.text(45, 3, 7), c.location);
        EXPECT_EQ(m.text(16, 21, 63), std::string(63, ' '));
        EXPECT_EQ(m.attr(32, 24), 0x1F);
        EXPECT_EQ(m.attr(31, 24), 0x1E);
    }
}

TEST_F(Speed, GotoPastTheBoundIsRefusedUntilAnyKey) {
    song::view_col = 1000;
    std::string message;
    // One more than the bound of 246. Numbers up to the bound are pulled back to the song's end,
    // but this one is refused and the view stays at 1000.
    m.keys(at(10), "247\r");
    m.call(at(200), [&] { message = m.text(16, 21, 34); });
    m.key_extended(at(300), 0x3B); // F1
    bool key_left = true;
    ASSERT_TRUE(run([&] {
        editor::change_location();
        key_left = pc::conio::kbhit();
    }));
    EXPECT_EQ(message, "Not a valid bar location.. any key");
    EXPECT_FALSE(key_left);
    EXPECT_EQ(song::view_col, 1000);
    EXPECT_EQ(m.text(16, 21, 39), std::string(39, ' '));
    EXPECT_EQ(m.attr(32, 24), 0x1F);
    EXPECT_EQ(m.attr(31, 24), 0x1E);
}

TEST_F(Speed, GotoStaysInTheRowAtTheSlowestSpeed) {
    // At speed 1 the bound is the row's byte count: twice its cells.
    song::speed = 1;
    m.keys(at(10), "7894\r");
    ASSERT_TRUE(run(editor::change_location));
    // Bar 7894 would start at byte 15788, far beyond the row, so the same limit of 7768 applies.
    // With one cell to a bar that is bar 3884, whose four digits make the location one column
    // wider.
    EXPECT_EQ(song::view_col, 7768);
    EXPECT_EQ(m.text(45, 3, 8), "3884.  0");
}

} // namespace
