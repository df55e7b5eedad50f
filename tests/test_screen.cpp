// Screen primitives: written into video memory, checked cell by cell.
#include "pc/conio.hpp"
#include "shell/startup.hpp"
#include "support/testing.hpp"
#include "ui/screen.hpp"

#include <gtest/gtest.h>

namespace {

using namespace pc::conio;

// Text, highlight, frame and menu routines draw into the text screen of a headless machine, and
// characters, attributes and cursor are read back. SetUp fills the screen with white on blue
// (0x1F) and records that state in ui::win_info, which the ui routines consult for window edges
// and colours. A test that changes the window or colour must therefore call gettextinfo again if
// the routines are to see it.
struct Screen : ::testing::Test {
    host::Headless m;
    void SetUp() override {
        shell::reset_program();
        shell::init_text();
        textattr(0x1F);
        clrscr();
        gettextinfo(&ui::win_info);
    }
};

TEST_F(Screen, OutTextTabsToEveryEighthColumnAndKeepsColours) {
    gotoxy(1, 3);
    ui::out_text("\tA");
    EXPECT_EQ(m.ch(9, 3), 'A');
    gotoxy(9, 4);
    ui::out_text("\tB\nC");
    EXPECT_EQ(m.ch(17, 4), 'B');
    EXPECT_EQ(m.ch(1, 5), 'C');
    EXPECT_EQ(m.attr(17, 4), 0x1F);
    EXPECT_EQ(wherex(), 2);
    EXPECT_EQ(wherey(), 5);
}

// Window column 5 is screen column 15, so A to F fill columns 15 to 20 and the other nine letters
// are dropped rather than wrapped.
TEST_F(Screen, OutTextStopsAtTheWindowsRightEdge) {
    window(11, 2, 20, 6); // 10 columns wide
    gettextinfo(&ui::win_info);
    gotoxy(5, 1);
    ui::out_text("ABCDEFGHIJKLMNO");
    EXPECT_EQ(m.text(15, 2, 6), "ABCDEF");
    EXPECT_EQ(m.ch(21, 2), ' ');
    EXPECT_EQ(wherex(), 5) << "the cursor stays, column 11 lies outside";
}

// This is how a menu word gets its coloured key letter: the word is written with a gap, then the
// letter is laid over it in yellow. Blanks in the overlay must leave both character and attribute
// alone, or "AVE" would be lost.
TEST_F(Screen, OverlayPaintsOnlyItsNonBlankCharacters) {
    gotoxy(10, 23);
    ui::out_text(" AVE");
    textcolor(YELLOW);
    gettextinfo(&ui::win_info);
    gotoxy(10, 23);
    ui::overlay_text("S   ");
    EXPECT_EQ(m.text(10, 23, 4), "SAVE");
    EXPECT_EQ(m.attr(10, 23), 0x1E);
    for (int x = 11; x <= 13; ++x) EXPECT_EQ(m.attr(x, 23), 0x1F);
}

TEST_F(Screen, HighlightRangesAndTheRecordedAttribute) {
    gotoxy(1, 23);
    // Both ends of the range are included, so 5 to 4 is empty and 5 to 5 is a single cell on the
    // cursor's line.
    ui::highlight_on(5, 4);
    EXPECT_EQ(m.attr(5, 23), 0x1F);
    ui::highlight_on(5, 5);
    EXPECT_EQ(m.attr(5, 23), 0x4F);
    EXPECT_EQ(m.attr(6, 23), 0x1F);
    textcolor(YELLOW); // not recorded: highlight_off writes the older one
    ui::highlight_off(5, 5);
    EXPECT_EQ(m.attr(5, 23), 0x1F);
}

TEST_F(Screen, DialogBoxTitleFrameAndShadow) {
    ui::second_screen("X");
    // The title, framed by blanks, at box columns 24 to 26.
    EXPECT_EQ(m.text(15 + 23, 5, 3), " X ");
    EXPECT_EQ(m.attr(15 + 24, 5), 0x71);
    EXPECT_EQ(m.ch(15, 5), 213);
    EXPECT_EQ(m.ch(65, 5), 184);
    EXPECT_EQ(m.ch(15, 20), 192);
    EXPECT_EQ(m.ch(65, 20), 217);
    EXPECT_EQ(m.ch(15, 12), 179);
    EXPECT_EQ(m.attr(16, 6), 0x74);
    EXPECT_EQ(m.attr(66, 21), 0x08) << "the corner";
    EXPECT_EQ(m.attr(66, 6), 0x08);
    EXPECT_EQ(m.attr(16, 21), 0x08);
    EXPECT_EQ(m.attr(66, 5), 0x1F);
    EXPECT_EQ(m.attr(15, 21), 0x1F);
    EXPECT_EQ(ui::win_info.left, 16);
    EXPECT_EQ(ui::win_info.bottom, 19);
    EXPECT_EQ(ui::win_info.attribute, 0x74);
}

TEST_F(Screen, EditorFrame) {
    ui::draw_border();
    EXPECT_EQ(m.ch(1, 1), 213);
    EXPECT_EQ(m.ch(40, 1), 205);
    EXPECT_EQ(m.ch(1, 4), 198);
    EXPECT_EQ(m.ch(80, 22), 181);
    EXPECT_EQ(m.ch(14, 4), 209);
    EXPECT_EQ(m.ch(14, 13), 179);
    EXPECT_EQ(m.ch(14, 22), 207);
    EXPECT_EQ(m.ch(1, 25), 192);
    EXPECT_EQ(m.ch(80, 25), 217);
    EXPECT_EQ(m.ch(80, 10), 179);
}

TEST_F(Screen, MessageBoxCentresOnTheLastTwoInnerRows) {
    const char *lines[4] = {
        " NSTRUCTIONS  LAY   TOP  OAD S VE E IT", "S ALE SP ED  OTO C PY I SERT  ELETE CLEA ",
        "I            P     S    L     A    X   ", " C      E   G     O    N     D          R"};
    // The first two strings carry the words in 15 on 1 (0x1F), the last two their missing key
    // letters in 14 on 1 (0x1E). Each pair must line up column by column for the words to come out
    // whole.
    ui::message_box(15, 1, 14, 1, lines);
    EXPECT_EQ(m.text(20, 23, 38), "INSTRUCTIONS PLAY  STOP LOAD SAVE EXIT");
    EXPECT_EQ(m.text(19, 24, 41), "SCALE SPEED GOTO COPY INSERT DELETE CLEAR");
    EXPECT_EQ(m.attr(20, 23), 0x1E);
    EXPECT_EQ(m.attr(21, 23), 0x1F);
    EXPECT_EQ(m.attr(59, 24), 0x1E);
    EXPECT_EQ(ui::win_info.attribute, 0x1F);
}

} // namespace
