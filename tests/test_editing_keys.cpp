// The editing commands reached from the editor's command loop by their keys.
#include "editor/command_loop.hpp"
#include "support/editor_setup.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using testing_support::EditorTest;

// Runs the editor's command loop once per case, with input scheduled on the fixture's clock: the
// command key, a look at the prompt line, the answer that ends the command, then the closing keys.
// Song state is checked after the last run, so it must survive the later cases.
struct EditingKeys : EditorTest {};

TEST_F(EditingKeys, EachKeyOpensItsCommand) {
    struct Case {
        char key;
        const char *prompt;
        const char *answer; // what ends the command
    } cases[] = {
        {'O', "Mark the begining of the block to copy", "\x1b"},
        {'o', "Mark the begining of the block to copy", "\x1b"},
        {'N', "Mark the begining of the space to INSERT", "\x1b"},
        {'d', "Mark the begining of the block to DELETE", "\x1b"},
        {'c', "Enter U for User scale or N for Note scale : ", "\x1b"},
        {'G', "Enter the new BAR location : ", "3\r"},
        {'e', "Enter the new SPEED : ", "64\r"},
        {'W', " Format 1 WAV 2 MID 3 GRUB 4 BEEP : ", "\x1b"},
        {'w', " Format 1 WAV 2 MID 3 GRUB 4 BEEP : ", "\x1b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        std::string prompt;
        m.key(at(100), static_cast<uint8_t>(c.key));
        // The look falls between the key at 100 and the answer at 300, while the prompt is still
        // up.
        m.call(at(250), [&] { prompt = m.text(16, 21, static_cast<int>(std::strlen(c.prompt))); });
        m.keys(at(300), c.answer);
        m.keys(at(600), "xy");
        ASSERT_TRUE(run(editor::get_input));
        EXPECT_EQ(prompt, c.prompt);
    }
    // Two bytes a cell and 32 cells a bar put bar 3 at byte 192.
    EXPECT_EQ(song::view_col, 2 * 32 * 3) << "GOTO 3";
    EXPECT_EQ(song::speed, 64);
    // SPEED is followed by a redraw, which shows the new capacity.
    EXPECT_EQ(m.text(14, 3, 8), "  61 sec");
}

} // namespace
