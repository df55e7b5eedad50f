// The video page on a terminal: the display drawing into libvterm over a
// pseudo-terminal, read back cell by cell with its colours.
#include "host/terminal/cp437.hpp"
#include "host/terminal/display.hpp"
#include "support/testing.hpp"
#include "support/vterm_terminal.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

namespace {
// The display draws in UTF-8, as the program's start sets it up.
const bool utf8 = std::setlocale(LC_ALL, "C.UTF-8") != nullptr;

using host::Display;
using host::Frame;
using host::Palette;
using testing_support::VTermTerminal;

// The xterm palette entries nearest to the 16 VGA colours.
constexpr int vga_in_xterm256[16] = {16,  19, 34, 37, 124, 127, 130, 248,
                                     240, 63, 83, 87, 203, 207, 227, 231};
// PC colour numbers as ANSI colour numbers.
constexpr int pc_to_ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// Joins a libvterm screen to a display on the slave side of its pseudo-terminal. The order of the
// members matters: display is declared after vt, so it is destroyed first, while the terminal it
// writes to is still there.
struct OnPty {
    VTermTerminal vt;
    std::unique_ptr<Display> display;
    std::string error;
    struct termios before {};
    OnPty(const std::string &term, int rows = 25, int cols = 80) : vt(rows, cols) {
        // Read before the display opens and changes the line settings, so this is what a release
        // has to give back.
        before = vt.modes();
        // When the pseudo-terminal could not be made, display stays null, which the tests assert
        // on before they draw.
        if (vt.ok()) display = Display::open(vt.slave(), vt.slave(), term, error);
    }
    // The sync lets the emulator take in what was drawn before a test reads its cells. It sends a
    // mark of its own, which bytes_seen counts too.
    void show(const Frame &f) {
        display->show(f);
        vt.sync();
    }
};

// A text page of 80 by 25 cells, two bytes to a cell: the character, then its attribute. Column 40
// of row 12 starts at byte (12 * 80 + 40) * 2 = 2000.
struct Page {
    uint8_t bytes[4000];
    explicit Page(uint8_t ch = ' ', uint8_t attr = 0x07) {
        for (int i = 0; i < 2000; ++i) {
            bytes[2 * i] = ch;
            bytes[2 * i + 1] = attr;
        }
    }
    // The column comes first here, while vt.cell takes the row first. Nothing is range-checked:
    // column 80 would land in column 0 of the next row, and row 25 past the array.
    void set(int col, int row, uint8_t ch, uint8_t attr) {
        bytes[(row * 80 + col) * 2] = ch;
        bytes[(row * 80 + col) * 2 + 1] = attr;
    }
    // Composes a new frame on each call, so cursor fields set on an earlier frame do not carry
    // over. The mouse cursor goes into the frame and leaves the bytes alone.
    Frame frame(const host::MouseCursor &mouse = {}) const {
        Frame f;
        host::compose(f, bytes, mouse);
        return f;
    }
};

// A colour that is not indexed gives -1, which equals no palette entry, so the comparison fails
// instead of reading the wrong member of the union.
int index_of(const VTermColor &c) {
    return VTERM_COLOR_IS_INDEXED(&c) ? c.indexed.idx : -1;
}

// Every attribute, blink included, one to a cell, on each kind of terminal.
class AllAttributes : public ::testing::TestWithParam<const char *> {};

// Bits 0-3 of an attribute are the text colour, bits 4-6 the background and bit 7 blink. Attribute
// 0xCE is blinking colour 14 on 4: 227 on 124 with 256 colours, 11 on 1 with sixteen, and bold 3
// on 1 with eight.
TEST_P(AllAttributes, ShowInThePaletteColoursTheTerminalHas) {
    testing_support::ScratchDir dir;
    std::string term = GetParam();
    // Copied into a string, because setenv below may invalidate the pointer getenv returned. The
    // variable belongs to the whole process, so later tests would see the change.
    std::string saved_terminfo = std::getenv("TERMINFO") ? std::getenv("TERMINFO") : "";
    if (term == "xterm-16color") {
        std::string terminfo = testing_support::compile_16_colour_terminfo(dir.path());
        if (terminfo.empty()) GTEST_SKIP() << "tic is not installed";
        setenv("TERMINFO", terminfo.c_str(), 1);
    }
    {
        // The inner block ends the display before TERMINFO is put back and the scratch directory
        // goes.
        OnPty t(term);
        ASSERT_TRUE(t.display) << t.error;
        Palette want = term == "xterm-256color"  ? Palette::xterm256
                       : term == "xterm-16color" ? Palette::ansi16
                                                 : Palette::ansi8;
        // The expectations below are chosen by want, so with another palette the 256 cell checks
        // would mean nothing.
        ASSERT_EQ(t.display->palette(), want);
        Page page;
        // Eighty attributes to a row: 0xFF is 255 = 3 * 80 + 15, so it stands in row 3, column 15.
        for (int a = 0; a < 256; ++a) page.set(a % 80, a / 80, 'X', static_cast<uint8_t>(a));
        t.show(page.frame());
        for (int a = 0; a < 256; ++a) {
            SCOPED_TRACE(testing::Message() << term << " attribute " << std::hex << a);
            VTermTerminal::Cell c = t.vt.cell(a / 80, a % 80);
            int fg = a & 15, bg = (a >> 4) & 7;
            EXPECT_EQ(c.blink, (a & 0x80) != 0);
            // The colours have to be right as sent; a swapped pair shown in reverse would look the
            // same but fail here.
            EXPECT_FALSE(c.reverse);
            switch (want) {
            case Palette::xterm256:
                EXPECT_EQ(c.ch, U'X');
                EXPECT_EQ(index_of(c.fg), vga_in_xterm256[fg]);
                EXPECT_EQ(index_of(c.bg), vga_in_xterm256[bg]);
                EXPECT_FALSE(c.bold);
                break;
            case Palette::ansi16:
                EXPECT_EQ(c.ch, U'X');
                EXPECT_EQ(index_of(c.fg), pc_to_ansi[fg]);
                EXPECT_EQ(index_of(c.bg), pc_to_ansi[bg]);
                // Sixteen colours have bright entries of their own, so bold must not be used to
                // brighten the text.
                EXPECT_FALSE(c.bold);
                break;
            default:
                EXPECT_EQ(index_of(c.bg), pc_to_ansi[bg]);
                // Eight colours have no bright half, so bold carries the intensity bit and the
                // colour number keeps the low three bits.
                EXPECT_EQ(c.bold, (fg & 8) != 0);
                // Attribute 0x11 falls in here. 0x19 is the same colour made bright, which can be
                // seen on its background, so its X must be drawn.
                if ((fg & 7) == bg && !(fg & 8)) {
                    // Text in its own background colour: a blank says the same.
                    EXPECT_TRUE(c.ch == U' ' || c.ch == 0);
                } else if ((fg & 7) == 5 && bg == 5) {
                    // Eight colours leave 63 pairs: light magenta on magenta
                    // is the one drawn in white.
                    EXPECT_EQ(c.ch, U'X');
                    // Just 0x5D and its blinking twin 0xDD get this far, as plain magenta on
                    // magenta was taken by the branch above. The bold check has already been
                    // applied to them.
                    EXPECT_EQ(index_of(c.fg), 7);
                } else {
                    EXPECT_EQ(c.ch, U'X');
                    EXPECT_EQ(index_of(c.fg), pc_to_ansi[fg & 7]);
                }
                break;
            }
        }
    }
    if (saved_terminfo.empty())
        unsetenv("TERMINFO");
    else
        setenv("TERMINFO", saved_terminfo.c_str(), 1);
}

// One terminal name for each of the three palettes the test knows.
INSTANTIATE_TEST_SUITE_P(Terminals, AllAttributes,
                         ::testing::Values("xterm-256color", "xterm-16color", "xterm"));

TEST(TerminalDisplay, EveryCharacterInItsCp437Form) {
    OnPty t("xterm-256color");
    ASSERT_TRUE(t.display) << t.error;
    Page page;
    for (int c = 0; c < 256; ++c) page.set(c % 80, c / 80, static_cast<uint8_t>(c), 0x1F);
    t.show(page.frame());
    // A cell in which libvterm holds no character reads as 0, which looks the same as a space.
    auto shown = [&](int c) {
        char32_t ch = t.vt.cell(c / 80, c % 80).ch;
        return ch ? ch : U' ';
    };
    // The glyph forms of the control codes, the editor's cells and frame.
    EXPECT_EQ(shown(0x00), U' ');
    // Code points written out here catch a wrong entry in to_unicode, which the loop below takes
    // as its reference and so could not notice.
    EXPECT_EQ(shown(0x01), U'\u263A');
    EXPECT_EQ(shown(0x07), U'\u2022'); // empty grid cell
    EXPECT_EQ(shown(0x0D), U'\u266A'); // note
    EXPECT_EQ(shown(0x14), U'\u00B6');
    EXPECT_EQ(shown(0x1F), U'\u25BC'); // bar marker
    EXPECT_EQ(shown(0x7F), U'\u2302');
    EXPECT_EQ(shown(0x82), U'\u00E9');
    EXPECT_EQ(shown(0xB3), U'\u2502');
    EXPECT_EQ(shown(0xC6), U'\u255E');
    EXPECT_EQ(shown(0xCD), U'\u2550');
    EXPECT_EQ(shown(0xD5), U'\u2552');
    EXPECT_EQ(shown(0xDB), U'\u2588');
    EXPECT_EQ(shown(0xFE), U'\u25A0');
    for (int c = 0; c < 256; ++c) {
        char32_t want = host::cp437::to_unicode[c];
        if (want == 0xA0) want = U' '; // libvterm keeps NBSP; either way a blank
        char32_t got = shown(c);
        if (got == 0xA0) got = U' ';
        EXPECT_EQ(got, want) << "character " << std::hex << c;
    }
}

TEST(TerminalDisplay, HardwareCursorInItsShapeAndPlace) {
    OnPty t("xterm-256color");
    ASSERT_TRUE(t.display) << t.error;
    Page page;
    // The one frame is changed and shown again throughout, so each show differs from the last in
    // the cursor alone.
    Frame f = page.frame();
    t.show(f);
    EXPECT_FALSE(t.vt.cursor_visible());

    f.cursor = Frame::Cursor::normal;
    f.cursor_col = 46;
    f.cursor_row = 20;
    t.show(f);
    EXPECT_TRUE(t.vt.cursor_visible());
    EXPECT_EQ(t.vt.cursor_shape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);
    EXPECT_TRUE(t.vt.cursor_blink());
    EXPECT_EQ(t.vt.cursor().row, 20);
    EXPECT_EQ(t.vt.cursor().col, 46);

    f.cursor = Frame::Cursor::solid;
    f.cursor_col = 3;
    t.show(f);
    EXPECT_EQ(t.vt.cursor_shape(), VTERM_PROP_CURSORSHAPE_BLOCK);
    EXPECT_EQ(t.vt.cursor().col, 3);

    // Moving alone is sent too.
    f.cursor_col = 4;
    t.show(f);
    EXPECT_EQ(t.vt.cursor().col, 4);

    f.cursor = Frame::Cursor::none;
    t.show(f);
    EXPECT_FALSE(t.vt.cursor_visible());
}

TEST(TerminalDisplay, MouseCursorDrawnOverItsCellOnly) {
    OnPty t("xterm-256color");
    ASSERT_TRUE(t.display) << t.error;
    Page page(0x07, 0x1F); // empty grid cells, white on blue
    host::MouseCursor mouse;
    mouse.shown = true;
    mouse.col = 20;
    mouse.row = 8;
    t.show(page.frame(mouse));
    // (0x1F07 & 0x77FF) ^ 0x7700: the same character, black on brown.
    VTermTerminal::Cell c = t.vt.cell(8, 20);
    // The cell as a word is 0x1F07, attribute in the high byte. The AND gives 0x1707 and the XOR
    // 0x6007: character 0x07 still, colour 0 on 6.
    EXPECT_EQ(c.ch, U'\u2022');
    EXPECT_EQ(index_of(c.fg), vga_in_xterm256[0]);
    EXPECT_EQ(index_of(c.bg), vga_in_xterm256[6]);
    EXPECT_EQ(index_of(t.vt.cell(8, 21).bg), vga_in_xterm256[1]);
    // The page itself is never touched.
    EXPECT_EQ(page.bytes[(8 * 80 + 20) * 2 + 1], 0x1F);

    // Moved: the old cell comes back.
    mouse.col = 21;
    // Each frame is composed from the untouched page, so the old cell needs no saving and
    // restoring.
    t.show(page.frame(mouse));
    EXPECT_EQ(index_of(t.vt.cell(8, 20).bg), vga_in_xterm256[1]);
    EXPECT_EQ(index_of(t.vt.cell(8, 21).bg), vga_in_xterm256[6]);
    // Hidden: nothing left behind.
    mouse.shown = false;
    t.show(page.frame(mouse));
    EXPECT_EQ(index_of(t.vt.cell(8, 21).bg), vga_in_xterm256[1]);
    // Other masks: the driver's masks are used as they stand.
    mouse.shown = true;
    // A screen mask of 0 clears the whole cell, and the XOR then puts 0x4F0D in its place: the
    // note character, white on red, whatever the page holds there.
    mouse.screen_mask = 0x0000;
    mouse.cursor_mask = 0x4F0D;
    t.show(page.frame(mouse));
    c = t.vt.cell(8, 21);
    EXPECT_EQ(c.ch, U'\u266A');
    EXPECT_EQ(index_of(c.bg), vga_in_xterm256[4]);
}

TEST(TerminalDisplay, SendsOnlyWhatChanged) {
    OnPty t("xterm-256color");
    ASSERT_TRUE(t.display) << t.error;
    Page page(0x07, 0x1F);
    t.show(page.frame());
    // A running total since the terminal was opened, so this includes what the display sent at its
    // start. The later figures are differences.
    size_t whole = t.vt.bytes_seen();
    size_t before = t.vt.bytes_seen();
    t.show(page.frame());
    // Only the sync mark itself went through.
    EXPECT_LT(t.vt.bytes_seen() - before, 20u);

    before = t.vt.bytes_seen();
    page.set(40, 12, 0x0D, 0x4F);
    t.show(page.frame());
    size_t one_cell = t.vt.bytes_seen() - before;
    // A cursor move, the colours and one character (and the sync mark).
    EXPECT_LT(one_cell, 100u);
    // The bound is relative as well: a one-cell update of 50 bytes would need more than 2000 bytes
    // for the first drawing.
    EXPECT_GT(whole, 40 * one_cell);
    EXPECT_EQ(t.vt.cell(12, 40).ch, U'\u266A');
    EXPECT_EQ(index_of(t.vt.cell(12, 40).bg), vga_in_xterm256[4]);
}

TEST(TerminalDisplay, TooSmallTerminalShowsANoticeThenTheWholePage) {
    OnPty t("xterm-256color", 20, 70);
    ASSERT_TRUE(t.display) << t.error;
    EXPECT_TRUE(t.display->too_small());
    Page page('Z', 0x1E);
    t.show(page.frame());
    EXPECT_NE(t.vt.row_text(0).find("needs 80 \u00D7 25"), std::string::npos) << t.vt.dump();
    EXPECT_EQ(t.vt.row_text(1).find('Z'), std::string::npos);

    // Both sides need the new size. The emulator's screen grows first, so what the display sends
    // afterwards has room to land.
    t.vt.resize(25, 80);
    t.display->resize(25, 80);
    EXPECT_FALSE(t.display->too_small());
    t.show(page.frame());
    for (int row : {0, 12, 24})
        EXPECT_EQ(t.vt.row_text(row), std::string(80, 'Z')) << "row " << row;
    // The bottom-right cell is the delicate one: a terminal that wraps after it scrolls the whole
    // page up.
    EXPECT_EQ(index_of(t.vt.cell(24, 79).fg), vga_in_xterm256[14]);

    // Larger than needed: the page from the top-left corner.
    t.vt.resize(30, 100);
    t.display->resize(30, 100);
    t.show(page.frame());
    EXPECT_EQ(t.vt.row_text(0, 0, 80), std::string(80, 'Z'));
    EXPECT_EQ(t.vt.row_text(0, 80, 20), std::string(20, ' '));
    EXPECT_EQ(t.vt.row_text(25), std::string(100, ' '));
}

TEST(TerminalDisplay, ReleaseGivesTheTerminalBackAndRetakeRedraws) {
    OnPty t("xterm-256color");
    ASSERT_TRUE(t.display) << t.error;
    struct termios shell = t.before;
    // A precondition: if canonical mode were off from the start, finding it off later would not
    // show that the display had changed it.
    ASSERT_TRUE(shell.c_lflag & ICANON);
    // Asked for once, before the release. The retake below has to bring the reports back without
    // being asked again.
    t.display->set_mouse_reports(true);
    Page page('Q', 0x1F);
    Frame f = page.frame();
    f.cursor = Frame::Cursor::solid;
    t.show(f);
    EXPECT_TRUE(t.vt.altscreen());
    EXPECT_EQ(t.vt.mouse_mode(), VTERM_PROP_MOUSE_MOVE);
    EXPECT_FALSE(t.vt.modes().c_lflag & ICANON);

    t.display->release();
    t.vt.sync();
    EXPECT_FALSE(t.vt.altscreen());
    EXPECT_EQ(t.vt.mouse_mode(), VTERM_PROP_MOUSE_NONE);
    EXPECT_TRUE(t.vt.cursor_visible());
    EXPECT_EQ(t.vt.modes().c_lflag & (ICANON | ECHO), shell.c_lflag & (ICANON | ECHO));

    t.display->retake();
    // This is the frame shown before the release, so a display that still compared against it
    // would send nothing. The full row of Q below shows that the page was sent anew.
    t.show(f);
    EXPECT_TRUE(t.vt.altscreen());
    EXPECT_EQ(t.vt.mouse_mode(), VTERM_PROP_MOUSE_MOVE);
    EXPECT_EQ(t.vt.row_text(10), std::string(80, 'Q'));
    EXPECT_FALSE(t.vt.modes().c_lflag & ICANON);

    // What a crash handler writes does the same without ncurses.
    t.vt.feed(t.display->restore_sequence());
    // Bytes written to a terminal cannot change its line settings, so just the screen, the mouse
    // mode and the cursor are checked here.
    EXPECT_FALSE(t.vt.altscreen());
    EXPECT_EQ(t.vt.mouse_mode(), VTERM_PROP_MOUSE_NONE);
    EXPECT_TRUE(t.vt.cursor_visible());
}

TEST(TerminalDisplay, DescribesTerminalsByTheirTerminfo) {
    Display::Description xterm = Display::describe("xterm-256color", -1);
    EXPECT_TRUE(xterm.known);
    EXPECT_TRUE(xterm.reports_mouse);
    Display::Description vt100 = Display::describe("vt100", -1);
    EXPECT_TRUE(vt100.known);
    EXPECT_FALSE(vt100.reports_mouse);
    EXPECT_FALSE(Display::describe("no-such-terminal", -1).known);
    // A terminfo entry alone is not enough to be known: dumb commonly has one, but it cannot place
    // the cursor.
    EXPECT_FALSE(Display::describe("dumb", -1).known);
}

} // namespace
