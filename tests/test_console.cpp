// The emulated console and DOS services the program stands on.
#include "pc/conio.hpp"
#include "pc/dos.hpp"
#include "pc/keyboard.hpp"
#include "support/testing.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace {

using namespace pc::conio;
using testing_support::ScratchDir;
using testing_support::write_file;

TEST(Console, WindowedOutputWrapsAndScrollsInsideTheWindow) {
    host::Headless m;
    // The corners are inclusive screen coordinates. The eight letters fill the five columns and
    // wrap, leaving "fgh" on the bottom row, so the next line feed has to scroll.
    window(11, 3, 15, 4); // 5 x 2
    textattr(0x1E);
    clrscr();
    cprintf("abcdefgh");
    EXPECT_EQ(m.text(11, 3, 5), "abcde");
    EXPECT_EQ(m.text(11, 4, 5), "fgh  ");
    cprintf("\r\nxy");
    EXPECT_EQ(m.text(11, 3, 5), "fgh  ") << "scrolled up one row";
    EXPECT_EQ(m.text(11, 4, 5), "xy   ");
    EXPECT_EQ(m.attr(15, 4), 0x1E);
    EXPECT_EQ(m.ch(10, 3), ' ');
    EXPECT_EQ(m.attr(16, 4), 0x07) << "nothing outside the window";
    // The cursor is reported relative to the window: after "xy" it stands in column 3 of row 2,
    // though that is screen column 13 of row 4.
    EXPECT_EQ(wherex(), 3);
    EXPECT_EQ(wherey(), 2);
}

TEST(Console, CursorPositionsAndColours) {
    host::Headless m;
    window(5, 5, 20, 10);
    gotoxy(3, 2);
    EXPECT_EQ(wherex(), 3);
    // The window is 16 columns wide, 5 to 20, so column 17 is the first one outside it.
    gotoxy(17, 1); // outside: ignored
    EXPECT_EQ(wherex(), 3);
    textcolor(14);
    // 15 cut to three bits is 7, which with foreground 14 makes the attribute 0x7E.
    textbackground(15); // backgrounds keep three bits
    text_info info;
    gettextinfo(&info);
    EXPECT_EQ(info.attribute, 0x7E);
    EXPECT_EQ(info.left, 5);
    EXPECT_EQ(info.bottom, 10);
    EXPECT_EQ(info.mode, 3);
    EXPECT_EQ(info.cursor_x, 3);
    cprintf("ab");
    // Window position (2, 2) is screen cell (6, 6). Clearing from there wipes the "a" at column 7
    // and colours the row up to column 20, the window's edge.
    gotoxy(2, 2);
    clreol();
    EXPECT_EQ(m.ch(6, 6), ' ');
    EXPECT_EQ(m.ch(7, 6), ' ');
    EXPECT_EQ(m.attr(20, 6), 0x7E);
    EXPECT_EQ(m.attr(21, 6), 0x07);
}

TEST(Console, ExtendedKeysArriveAsZeroThenScanCode) {
    host::Headless m;
    m.key_extended(5, pc::keyboard::scan::right);
    m.key(6, 'q');
    std::vector<int> got;
    m.run([&] {
        got.push_back(getch());
        // The scan code still waiting counts as a key, so a caller that has read the 0 can fetch
        // the second half.
        got.push_back(kbhit());
        got.push_back(getch());
        got.push_back(ungetch('z'));
        // Only one character can be pushed back at a time: "y" is refused with -1, and "z" is read
        // ahead of "q".
        got.push_back(ungetch('y'));
        got.push_back(getch());
        got.push_back(getch());
    });
    EXPECT_EQ(got, (std::vector<int>{0, 1, 0x4D, 'z', -1, 'z', 'q'}));
}

TEST(Console, DelayKeepsWallTimeAndTheWaitForInputEndsEarly) {
    host::Headless m;
    m.key(120, 'a');
    bool early = false;
    m.run([&] {
        delay(100);
        // The pause would last until 150 ms, but the key at 120 cuts it short.
        early = delay_for_input(50);
    });
    EXPECT_DOUBLE_EQ(m.now_ms(), 120);
    EXPECT_TRUE(early);
}

TEST(Console, AMouseReportHandedOverBeforeThePauseEndsIt) {
    host::Headless m;
    m.mouse_cell(10, 20, 10, 1);
    bool early = false;
    m.run([&] {
        delay(20); // the report arrives meanwhile, unread
        // The unread report ends the pause at once, so the clock stays at 20 instead of reaching
        // 70.
        early = delay_for_input(50);
    });
    EXPECT_TRUE(early);
    EXPECT_DOUBLE_EQ(m.now_ms(), 20);
}

TEST(FarHeap, FreeSizeIsTheLargestBlockLeft) {
    host::Headless m;
    m.set_heap_bytes(100000);
    EXPECT_EQ(pc::dos::farcoreleft(), 100000u);
    void *a = pc::dos::farmalloc(30000);
    void *b = pc::dos::farmalloc(30000);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(pc::dos::farcoreleft(), 40000u);
    EXPECT_EQ(pc::dos::farmalloc(40001), nullptr);
    // The block b still lies between this gap and the free end, so the two cannot join until b is
    // freed too.
    pc::dos::farfree(a);
    EXPECT_EQ(pc::dos::farcoreleft(), 40000u) << "two gaps of 30,000 and 40,000";
    pc::dos::farfree(b);
    EXPECT_EQ(pc::dos::farcoreleft(), 100000u);
}

TEST(DosFiles, SearchMatchesNamesWhateverTheirCase) {
    ScratchDir dir;
    for (const char *name :
         {"SONG.ZMB", "tune.zmb", "Mix.Zmb", "notes.txt", "averyverylongname.zmb"})
        write_file(name, {1, 2, 3});
    // A directory whose name matches the pattern must not be found by a search for normal files.
    std::filesystem::create_directory("DIR.ZMB");
    std::set<std::string> found;
    pc::dos::ffblk b;
    for (int r = pc::dos::findfirst("*.ZMB", &b, pc::dos::FA_NORMAL); r == 0;
         r = pc::dos::findnext(&b))
        found.insert(b.ff_name);
    // The long name is left out as well, since it does not fit the 8.3 form of DOS names.
    EXPECT_EQ(found, (std::set<std::string>{"Mix.Zmb", "SONG.ZMB", "tune.zmb"}));
    EXPECT_EQ(pc::dos::findfirst("*.MID", &b, 0), -1);
}

TEST(DosFiles, NamesOpenAsSpelledOnDiskAndTextModeReadsLikeDos) {
    ScratchDir dir;
    write_file("song.zmb", {'a', '\r', '\n', 'b', '\r', 'c', 26, 'd'});
    pc::dos::File *f = pc::dos::fopen("SONG.ZMB", "rt");
    ASSERT_NE(f, nullptr);
    // The length counts the bytes on disk. Text mode then drops both carriage returns and stops at
    // the 26 (Ctrl-Z), which leaves four characters.
    EXPECT_EQ(pc::dos::filelength(f), 8);
    char text[16] = {};
    EXPECT_EQ(pc::dos::fread(text, 1, sizeof text, f), 4u);
    EXPECT_STREQ(text, "a\nbc");
    pc::dos::fclose(f);

    f = pc::dos::fopen("Song.Zmb", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(pc::dos::fread(text, 1, sizeof text, f), 8u);
    pc::dos::fclose(f);
    EXPECT_EQ(pc::dos::fopen("missing.zmb", "rb"), nullptr);
}

TEST(ExitPath, HandlersRunNewestFirstThenTheStatusReachesTheHost) {
    host::Headless m;
    // Static, so that the handlers can reach it without a capture; it is cleared in case the test
    // runs again in the same process.
    static std::string order;
    order.clear();
    pc::dos::atexit([] { order += "first "; });
    pc::dos::atexit([] { order += "second "; });
    EXPECT_EQ(m.run([] { pc::dos::exit(3); }), 3);
    EXPECT_EQ(order, "second first ");
}

} // namespace
