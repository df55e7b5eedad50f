// The window host on SDL's offscreen video driver, in this process: the
// console font read and placed in CP437 order, the frame's pixels against a
// rendering of the screen through that font and the VGA palette, SDL's mouse
// and key events arriving as the driver's pixels and the BIOS's keystrokes,
// and the close button.
#include "editor/command_loop.hpp"
#include "host/terminal/cp437.hpp"
#include "host/terminal/display.hpp"
#include "host/tick_thread.hpp"
#include "host/window/font.hpp"
#include "host/window/view.hpp"
#include "host/window/window.hpp"
#include "mouse/mouse1.hpp"
#include "pc/dos.hpp"
#include "pc/keyboard.hpp"
#include "pc/machine.hpp"
#include "pc/mouse_driver.hpp"
#include "pc/video.hpp"
#include "support/editor_setup.hpp"
#include "support/files_fixture.hpp"
#include "support/testing.hpp"
#include "support/window_session.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <zlib.h>

namespace {
using namespace testing_support::sdl_events;
using host::Blink;
using host::Font;
using host::Frame;
using host::page_height;
using host::page_width;
using testing_support::OffscreenVideo;
using testing_support::ScriptedWindow;

// The font is loaded once, on the first call, and later calls share the result, a failure
// included. The error text stays inside the initialiser, so a caller sees only a null pointer.
// Code that dereferences the result, such as compare_output, relies on its fixture having checked
// it first.
const Font *console_font() {
    static std::optional<Font> font = [] {
        std::string error;
        return host::load_psf_font(host::console_font_path, error);
    }();
    return font ? &*font : nullptr;
}

// ---- The font ----

TEST(WindowFont, ConsoleDataFontGivesTheVgaGlyphsInCp437Order) {
    const Font *font = console_font();
    ASSERT_TRUE(font) << "install console-data";
    using Rows = std::array<uint8_t, 16>;
    // Glyphs are indexed by CP437 code and hold sixteen rows of one byte, top row first, with bit
    // 0x80 as the leftmost pixel. For 'A' row 2 is 0x10, a single dot in the fourth column, and
    // row 7 is 0xFE, the crossbar. The blink test below counts on that row 7.
    EXPECT_EQ(font->glyphs['A'],
              (Rows{0, 0, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0xC6, 0, 0, 0, 0}));
    // The grid's note, an eighth note in CP437's control range.
    EXPECT_EQ(font->glyphs[0x0D],
              (Rows{0, 0, 0x3F, 0x33, 0x3F, 0x30, 0x30, 0x30, 0x30, 0x70, 0xF0, 0xE0, 0, 0, 0, 0}));
    Rows full; // the full block
    full.fill(0xFF);
    EXPECT_EQ(font->glyphs[0xDB], full);
    // Code 0 has no picture of its own and has to come out blank, like the space.
    EXPECT_EQ(font->glyphs[0], Rows{});
    EXPECT_EQ(font->glyphs[' '], Rows{});
    EXPECT_EQ(font->glyphs[0xFF], Rows{});             // no-break space
    EXPECT_NE(font->glyphs[0xB0], font->glyphs[0xB1]); // the shades differ
}

// A font of 256 glyphs whose glyph g is marked by its first row, g ^ 0x5A,
// and stands for CP437 character 255 - g; a sequence that names another
// character for glyph 0 must not count.
std::vector<uint8_t> reversed_font(bool psf2) {
    std::vector<uint8_t> out;
    auto le32 = [&](uint32_t v) {
        // Both PSF formats store their numbers low byte first, whatever the machine running the
        // test does.
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    if (psf2) {
        // The PSF2 header is eight 32-bit words: magic, version, header size, flags (1 means a
        // Unicode table follows), glyph count, bytes a glyph, height and width. The flags
        // therefore start at byte 12 and the width at byte 28, the two places the failure test
        // below alters.
        for (uint32_t v : {0x864AB572u, 0u, 32u, 1u, 256u, 16u, 16u, 8u}) le32(v);
    } else {
        // The PSF1 header is four bytes: two of magic, the mode, where 0x02 announces a Unicode
        // table, and the bytes a glyph. Without the 512-glyph mode bit the font has 256 glyphs.
        out = {0x36, 0x04, 0x02, 16};
    }
    // The first row alone identifies a glyph, since g ^ 0x5A differs for each g. The other fifteen
    // rows only fill the glyph up to its 16 bytes.
    for (int g = 0; g < 256; ++g) {
        out.push_back(static_cast<uint8_t>(g ^ 0x5A));
        out.insert(out.end(), 15, static_cast<uint8_t>(g));
    }
    for (int g = 0; g < 256; ++g) {
        // Glyph 255 would stand for code 0, which has no character to look up, so it is listed
        // under the space. Glyph 223 (255 - 0x20) is listed under the space as well, so two glyphs
        // claim U+0020.
        char16_t u = g == 255 ? 0x20 : host::cp437::to_unicode[255 - g];
        if (psf2) {
            std::string utf8;
            host::cp437::append_utf8(utf8, static_cast<uint8_t>(g == 255 ? ' ' : 255 - g));
            out.insert(out.end(), utf8.begin(), utf8.end());
            // In a PSF2 table 0xFE starts a sequence of several characters and 0xFF ends the
            // glyph's entry. The sequence spells A with an accent, so a reader that took its parts
            // for single characters would give glyph 0 to 'A'.
            if (g == 0) out.insert(out.end(), {0xFE, 'A', 0xCC, 0x81}); // A + combining acute
            out.push_back(0xFF);
        } else {
            out.push_back(static_cast<uint8_t>(u));
            out.push_back(static_cast<uint8_t>(u >> 8));
            // The same sequence in PSF1 form, where the table holds 16-bit units: 0xFFFE starts a
            // sequence, then come 'A' and U+0301, and 0xFFFF ends the entry.
            if (g == 0) out.insert(out.end(), {0xFE, 0xFF, 'A', 0, 0x01, 0x03});
            out.insert(out.end(), {0xFF, 0xFF});
        }
    }
    return out;
}

TEST(WindowFont, TheUnicodeTablePlacesEachGlyphInPsf1AndPsf2GzippedOrNot) {
    testing_support::ScratchDir dir;
    for (bool psf2 : {false, true}) {
        std::vector<uint8_t> bytes = reversed_font(psf2);
        testing_support::write_file("plain.psf", bytes);
        gzFile z = gzopen("packed.psf.gz", "wb");
        ASSERT_TRUE(z);
        gzwrite(z, bytes.data(), static_cast<unsigned>(bytes.size()));
        // Closing writes out what zlib still holds, so it has to come before the file is read
        // back.
        gzclose(z);
        for (const char *file : {"plain.psf", "packed.psf.gz"}) {
            std::string error;
            auto font = host::load_psf_font(file, error);
            ASSERT_TRUE(font) << file << (psf2 ? " psf2: " : " psf1: ") << error;
            // Code 0 is left to the comparison with the space after the loop, as no table entry
            // names it.
            for (int c = 1; c < 256; ++c) {
                // The space (and code 0 with it) is glyph 255; 255 - c otherwise.
                int g = c == ' ' ? 255 - 0x20 : 255 - c;
                // The space is expected from glyph 223, so the earlier of the two glyphs that
                // claim it wins, and its first row is 0xDF ^ 0x5A = 0x85. Glyph 255 comes later in
                // the table and must not replace it.
                ASSERT_EQ(font->glyphs[c][0], g ^ 0x5A) << file << " character " << c;
            }
            EXPECT_EQ(font->glyphs[0], font->glyphs[' ']);
            // 'A' belongs to glyph 190, whose first row is 0xBE ^ 0x5A = 0xE4. A first row of 0x5A
            // would mean that glyph 0 had claimed it through the sequence.
            EXPECT_NE(font->glyphs['A'][0], 0 ^ 0x5A) << "a sequence was taken for a character";
        }
    }
}

TEST(WindowFont, AFontThatWillNotDoSaysWhy) {
    std::vector<uint8_t> good = reversed_font(true);
    std::vector<uint8_t> no_table = good;
    // Clears the low byte of the PSF2 flags, and with it the bit that announces the Unicode table;
    // the table's bytes are still there.
    no_table[12] = 0;
    std::vector<uint8_t> narrow = good;
    // The width field goes from 8 to 9 while the glyph data stays as it was, so the header alone
    // must cause the refusal.
    narrow[28] = 9;
    // The header still promises 256 glyphs, but the data ends after 100 of them.
    std::vector<uint8_t> cut(good.begin(), good.begin() + 32 + 100 * 16);
    // PSF1 is used here because its table starts at a fixed, easily computed place: 4 header bytes
    // and 256 glyphs of 16 bytes put glyph 0's entry at byte 4100, low byte first.
    std::vector<uint8_t> lacking = reversed_font(false);
    // Glyph 0's entry (CP437 0xFF) becomes U+0001, which nothing asks for.
    lacking[4 + 256 * 16] = 1;
    lacking[4 + 256 * 16 + 1] = 0;
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        const char *says;
    } cases[] = {
        {"no table", no_table, "no Unicode table"},
        {"9 wide", narrow, "not 8 x 16"},
        {"cut short", cut, "cut short"},
        {"lacks a character", lacking, "no glyph for CP437 0xFF"},
        {"not a font", {'h', 'e', 'l', 'l', 'o'}, "not a PSF console font"},
        {"empty", {}, "not a PSF console font"},
    };
    for (const Case &c : cases) {
        std::string error;
        EXPECT_FALSE(host::parse_psf_font(c.bytes, error)) << c.name;
        // Only a part of the message is compared, so its wording around that part may change
        // freely.
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    }
    std::string error;
    EXPECT_FALSE(host::load_psf_font("/nonexistent/font.psf.gz", error));
    EXPECT_NE(error.find("/nonexistent/font.psf.gz"), std::string::npos) << error;
}

// ---- Pixels ----

// What pixel (x, y) of a w x h output shows for the frame, worked out from
// the cells one pixel at a time: the page at the largest whole scale that
// fits, centred, black around it.
uint32_t expected_pixel(const Frame &f, const Font &font, Blink blink, int w, int h, int x, int y) {
    // A 1500 x 900 output gives min(2, 2) = 2, so the page is 1280 x 800 and starts at (110, 50).
    // The scale does not fall below 1: in an output smaller than 640 x 400 the start is negative
    // and the page's edges are cut off evenly.
    int scale = std::max(1, std::min(w / 640, h / 400));
    int px = x - (w - 640 * scale) / 2, py = y - (h - 400 * scale) / 2;
    // The border has to be decided before the division below, because integer division rounds
    // towards zero: at scale 2 the pixel just left of the page, px = -1, would become 0 and count
    // as part of it.
    if (px < 0 || py < 0 || px >= 640 * scale || py >= 400 * scale) return 0xFF000000;
    px /= scale;
    py /= scale;
    int col = px / 8, row = py / 16, line = py % 16;
    uint8_t ch = f.ch(col, row), attr = f.attr(col, row);
    bool lit = font.glyphs[ch][line] & (0x80 >> (px % 8));
    // Attribute bit 7 means blinking, so it hides the character in the off phase and is masked out
    // of the background colour below, which leaves eight background colours.
    if ((attr & 0x80) && !blink.text_on) lit = false;
    bool cursor_here = f.cursor != Frame::Cursor::none && f.cursor_col == col &&
                       f.cursor_row == row && blink.cursor_on;
    if (cursor_here && (f.cursor == Frame::Cursor::solid || line == 13 || line == 14)) lit = true;
    return 0xFF000000 | host::vga_rgb(lit ? attr & 15 : (attr >> 4) & 7);
}

// The output of `view` after showing `f` as it looks at `ns`, against the
// rendering above; the first pixel that differs, or "".
std::string compare_output(host::WindowView &view, const Frame &f, uint64_t ns, bool whole = true) {
    const Font &font = *console_font();
    // With `whole` set the view must paint everything again. Without it the view may paint just
    // the difference from the frame it showed last, yet the whole output is still checked, so a
    // stale pixel anywhere is found.
    if (whole) view.invalidate();
    view.show(f, ns);
    int w = 0, h = 0;
    std::vector<uint32_t> out = view.read_output(w, h);
    Blink blink = host::blink_at(ns);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t want = expected_pixel(f, font, blink, w, h, x, y);
            // The top byte is left out of the comparison, so only the colour has to match.
            if ((out[y * w + x] & 0xFFFFFF) != (want & 0xFFFFFF)) {
                char text[160];
                std::snprintf(text, sizeof text, "%dx%d output, pixel (%d, %d): %08X, not %08X", w,
                              h, x, y, out[y * w + x], want);
                return text;
            }
        }
    return "";
}

uint64_t cursor_off_time() {
    uint64_t ns = 0;
    while (host::blink_at(ns).cursor_on) ns += 1000000;
    // The time is searched for in steps of 1 ms, so the tests need not know the cursor's blink
    // period.
    return ns;
}

// Joins the scripted machine of the editor tests to a view on the offscreen driver. `video` is
// declared before `view`, so the view is destroyed while the video driver still exists.
struct WindowPixels : files_testing::Editor {
    OffscreenVideo video;
    // Script times count from the machine's present time, so at(20) is 20 ms from now.
    double at(double ms) const { return m.now_ms() + ms; }
    std::unique_ptr<host::WindowView> view;
    void SetUp() override {
        Editor::SetUp();
        ASSERT_TRUE(video.ok()) << video.error();
        ASSERT_TRUE(console_font()) << "install console-data";
        std::string error;
        view = host::WindowView::open(*console_font(), error);
        ASSERT_TRUE(view) << error;
    }
};

TEST_F(WindowPixels, EditorChooserAndHelpBoxArePixelForPixelTheirCellsInTheFontAndPalette) {
    // Gives the chooser a file to list; the check of the chooser's frame looks for the '1' of this
    // name.
    testing_support::write_file("SONG1.ZMB", files_testing::song_file(files_testing::Settings{}));
    Frame editor, chooser, help;
    m.mouse_cell(at(20), 30, 10, 0);
    m.call(at(50), [&] { editor = m.frame(); });
    m.key(at(100), 'L');
    m.call(at(400), [&] { chooser = m.frame(); });
    m.key(at(450), 27);
    m.key(at(600), 'I');
    m.call(at(900), [&] { help = m.frame(); });
    m.key(at(950), 27);
    // The x asks to leave and the y confirms it, which is why the run below is expected to end
    // with status 0.
    m.key(at(1100), 'x');
    m.key(at(1200), 'y');
    m.end_at(at(3000));
    // The frames are captured while the editor runs and compared after it has ended, so the
    // painting and checking take no part in the script's timing.
    ASSERT_EQ(m.run(editor::get_input), 0);

    // Each capture is the screen it is meant to be.
    ASSERT_EQ(editor.attr(29, 9), (song::empty_attr & 0x77) ^ 0x77); // the mouse cursor on it
    ASSERT_EQ(chooser.ch(20, 5), '1') << "no chooser listing";
    ASSERT_NE(chooser.cursor, Frame::Cursor::none);
    std::string help_text;
    // A cell holds the character in its low byte and the attribute in its high byte, so the mask
    // leaves the text.
    for (int i = 0; i < 80 * 25; ++i) help_text += static_cast<char>(help.cells[i] & 0xFF);
    ASSERT_NE(help_text.find("ZIMBRAL: a song editor"), std::string::npos) << "no help box";

    // Exactly twice 640 x 400, so there is no border in these comparisons; other sizes are covered
    // by the next test.
    SDL_SetWindowSize(view->window(), 1280, 800);
    EXPECT_EQ(compare_output(*view, editor, 0), "") << "the editor screen";
    EXPECT_EQ(compare_output(*view, chooser, 0), "") << "the chooser, cursor on";
    EXPECT_EQ(compare_output(*view, chooser, cursor_off_time()), "") << "the chooser, cursor off";
    EXPECT_EQ(compare_output(*view, help, 0), "") << "the help box";
}

TEST_F(WindowPixels, AnyWindowSizeShowsThePageAtAWholeScaleCentredOnBlack) {
    Frame f = m.frame();
    // Straight into the window's image, and through a renderer as where
    // SDL has no window image without one (or SDL_RENDER_DRIVER asks).
    setenv("SDL_RENDER_DRIVER", "software", 1);
    std::string error;
    auto rendered = host::WindowView::open(*console_font(), error);
    // The variable is removed before the assertion, which would otherwise return from the test and
    // leave the software renderer set for the tests after it.
    unsetenv("SDL_RENDER_DRIVER");
    ASSERT_TRUE(rendered) << error;
    for (host::WindowView *v : {view.get(), rendered.get()})
        for (auto [w, h] : {std::pair{640, 400},
                            {1280, 800},
                            {1000, 700},
                            {1500, 900},
                            {2000, 1300},
                            {700, 1300}}) {
            SDL_SetWindowSize(v->window(), w, h);
            EXPECT_EQ(compare_output(*v, f, 0), "")
                << w << " x " << h << (v == view.get() ? "" : ", rendered");
            // and a frame after it, with a column changed
            Frame g = f;
            // 0x2000 flips attribute bit 5, a background colour bit, in column 70 of rows 5 to 19.
            // The characters stay the same, so the view has to notice a change of attribute alone.
            for (int r = 5; r < 20; ++r) g.cells[r * 80 + 70] ^= 0x2000;
            EXPECT_EQ(compare_output(*v, g, 0, false), "")
                << w << " x " << h << (v == view.get() ? "" : ", rendered") << ", changed";
            v->show(f, 0);
        }
    // The first window fits on the usable screen and covers at most 70 % of
    // it; a panel's few lines make no difference.
    struct {
        int w, h, scale;
        host::Look look = host::Look::square;
    } screens[] = {{1920, 1080, 2},
                   {1920, 1050, 2},
                   {1280, 800, 1},
                   {1600, 1000, 2},
                   {3840, 2160, 4},
                   {3840, 2130, 4},
                   {2560, 1440, 3},
                   {1366, 768, 1},
                   {600, 300, 1},
                   {3840, 2160, 3, host::Look::vga},
                   {1920, 1080, 1, host::Look::vga},
                   {2560, 1600, 2, host::Look::vga}};
    // On 1600 x 1000, scale 2 covers 64 % and is taken; on 1280 x 800 it would cover everything,
    // so 1 is right. On 3840 x 2160, scale 5 fits but covers 77 %, hence 4. In the VGA look a step
    // is 720 x 540, so scale 2 on 1920 x 1080 would cover 75 % and 1 is left. The 600 x 300 screen
    // shows that the result stays at 1 even where the page does not fit.
    for (auto s : screens)
        EXPECT_EQ(host::first_scale(s.w, s.h, s.look), s.scale)
            << s.w << "x" << s.h << (s.look == host::Look::vga ? " vga" : "");
}

TEST_F(WindowPixels, AFrameAfterAnotherPaintsOnlyWhatChangedAndShowsTheWholeOfIt) {
    Frame a = m.frame();
    // The cursor is set by hand so that the changes below have a visible one to move, make solid
    // and remove.
    a.cursor = Frame::Cursor::normal;
    a.cursor_col = 20;
    a.cursor_row = 20;
    SDL_SetWindowSize(view->window(), 1280, 800);
    // A full paint first, the base on which the partial paints below build.
    ASSERT_EQ(compare_output(*view, a, 0), "");
    uint64_t presents = view->presents();
    // An unchanged frame at the same time must return false and leave the present counter alone.
    EXPECT_FALSE(view->show(a, 0)) << "the same frame presented again";
    EXPECT_EQ(view->presents(), presents);
    struct Change {
        const char *what;
        std::function<void(Frame &)> make;
    } changes[] = {
        {"a column",
         [](Frame &f) {
             for (int r = 5; r < 20; ++r) f.cells[r * 80 + 40] ^= 0x2000;
         }},
        {"two corners",
         [](Frame &f) {
             // Cells 0 and 1999 are the first and last of the 80 x 25 page, so the changed places
             // lie as far apart as they can.
             f.cells[0] = 0x4F0D;
             f.cells[1999] = 0x1EDB;
         }},
        {"the cursor moved", [](Frame &f) { f.cursor_col = 60; }},
        {"the cursor solid", [](Frame &f) { f.cursor = Frame::Cursor::solid; }},
        {"the cursor gone", [](Frame &f) { f.cursor = Frame::Cursor::none; }},
    };
    // The changes add up: each is made to the frame the one before it left, so the view always
    // compares with what it last showed. The last one must wipe the solid cursor away from column
    // 60.
    Frame f = a;
    for (const Change &c : changes) {
        c.make(f);
        EXPECT_EQ(compare_output(*view, f, 0, false), "") << c.what;
    }
}

// The VGA look: 9-dot cells, the ninth column the eighth's for the line
// characters 0xC0 to 0xDF and the background for all others, the page at
// 4:3 in the middle, the mouse in the driver's 8 pixels a cell.
TEST_F(WindowPixels, TheVgaLookPaintsNineDotCellsAndShowsThemAtFourToThree) {
    Frame f = m.frame();
    // Attribute 0x1F is white on blue, so a ninth column that is lit and one that is background
    // cannot be confused. 0xC4 and 0xDB should carry their eighth dot over; 0xB3 and 'A' should
    // not.
    f.cells[0] = 0x1FC4; // a line character, outside the page's border
    f.cells[1] = 0x1FB3; // a line too, but outside 0xC0 to 0xDF
    f.cells[2] = 0x1FDB;
    f.cells[3] = 0x1F41;
    std::string error;
    auto vga = host::WindowView::open(*console_font(), error, host::Look::vga);
    ASSERT_TRUE(vga) << error;
    SDL_SetWindowSize(vga->window(), 1920, 1080);
    vga->invalidate();
    vga->show(f, 0);
    ASSERT_EQ(vga->painted_width(), 720);
    const std::vector<uint32_t> &p = vga->painted();
    const Font &font = *console_font();
    int wrong = 0;
    for (int y = 0; y < 400 && wrong < 5; ++y)
        for (int x = 0; x < 720; ++x) {
            int col = x / 9, dot = x % 9, row = y / 16, line = y % 16;
            uint8_t ch = f.ch(col, row), attr = f.attr(col, row);
            uint8_t bits = font.glyphs[ch][line];
            // Dots 0 to 7 come from the glyph's bits. Dot 8 repeats bit 0, the eighth dot, for
            // codes 0xC0 to 0xDF and is dark for others, so horizontal lines join across cells.
            bool lit = dot < 8 ? (bits & (0x80 >> dot)) : (ch >= 0xC0 && ch <= 0xDF && (bits & 1));
            uint32_t want = 0xFF000000 | host::vga_rgb(lit ? attr & 15 : (attr >> 4) & 7);
            // Mismatches are counted, but only the first five are reported, and the outer loop
            // then stops, so a wholly wrong picture does not flood the log.
            if (p[y * 720 + x] != want && ++wrong <= 5)
                ADD_FAILURE() << "page pixel (" << x << ", " << y << "): " << std::hex
                              << p[y * 720 + x] << ", not " << want;
        }
    // 1440 x 1080 of 1920 x 1080, black beside it; each page pixel's middle
    // on the screen is that pixel.
    int w = 0, h = 0;
    std::vector<uint32_t> out = vga->read_output(w, h);
    ASSERT_EQ(w, 1920);
    ASSERT_EQ(h, 1080);
    // The page takes columns 240 to 1679, so 239 and 1680 are the nearest columns that must be
    // black.
    EXPECT_EQ(out[500 * w + 239] & 0xFFFFFF, 0u);
    EXPECT_EQ(out[500 * w + 1680] & 0xFFFFFF, 0u);
    for (int y = 0; y < 400 && wrong < 5; y += 3)
        for (int x = 0; x < 720; x += 2) {
            // A page pixel is 2 wide and 1080 / 400 = 2.7 high on the screen, and half of that
            // leads to its middle. Page row 3 covers 8.1 to 10.8, and 3 * 2.7 + 1.35 = 9.45
            // samples screen row 9.
            int sx = 240 + x * 2 + 1, sy = static_cast<int>(y * 2.7 + 1.35);
            if ((out[sy * w + sx] & 0xFFFFFF) != (p[y * 720 + x] & 0xFFFFFF) && ++wrong <= 5)
                ADD_FAILURE() << "screen (" << sx << ", " << sy << ") for page pixel (" << x << ", "
                              << y << ")";
        }
    // Window points to the driver's pixels, through the 9-dot cells.
    struct Case {
        // Across, 720 dots shrink to 640 pixels: window x 770 is dot 265, and 265 * 8 / 9 gives
        // 235. Dot 8, the ninth of cell 0, gives 7 and so stays in its cell, while dot 9 gives 8,
        // the start of cell 1. Down, 405 / 2.7 = 150. A point left of the page is held at 0.
        int x, y, px, py;
    } cases[] = {{240, 0, 0, 0},         {240 + 2 * 9, 0, 8, 0},
                 {240 + 2 * 8, 0, 7, 0}, {240 + 2 * (29 * 9 + 4), 405, 235, 150},
                 {1679, 1079, 639, 399}, {100, 50, 0, 18}};
    for (const Case &c : cases) {
        // Starting from -1, a value outside the page, shows up a coordinate that was not written.
        int px = -1, py = -1;
        vga->page_point(c.x, c.y, px, py);
        EXPECT_EQ(px, c.px) << c.x << ", " << c.y;
        EXPECT_EQ(py, c.py) << c.x << ", " << c.y;
    }
    // Unlike the square look, the page fills the output as far as 4:3 allows, without whole steps:
    // 1000 x 1000 gives 1000 x 750, with 125 rows above it.
    struct Place {
        int w, h, x, y, pw, ph;
    } places[] = {{720, 540, 0, 0, 720, 540},
                  {1920, 1080, 240, 0, 1440, 1080},
                  {1000, 1000, 0, 125, 1000, 750},
                  {3840, 2160, 480, 0, 2880, 2160}};
    for (const Place &pl : places) {
        host::Placement got = host::place_page(pl.w, pl.h, host::Look::vga);
        EXPECT_EQ((std::array{got.x, got.y, got.w, got.h}), (std::array{pl.x, pl.y, pl.pw, pl.ph}))
            << pl.w << " x " << pl.h;
    }
}

TEST(WindowTitle, NamesTheSongWithAStarWhileItIsUnsaved) {
    EXPECT_EQ(host::window_title("NEW", false), "NEW \u2014 ZIMBRAL");
    EXPECT_EQ(host::window_title("SONG.ZMB", true), "SONG.ZMB* \u2014 ZIMBRAL");
    // Without a song name the dash goes as well.
    EXPECT_EQ(host::window_title("", false), "ZIMBRAL");
}

TEST_F(WindowPixels, BlinkingCharactersComeAndGoOverAnEightColourBackground) {
    Frame f = m.frame();
    f.cells[0] = 0x8E00 | 'A'; // blinking yellow on dark grey: the background is black
    f.cells[1] = 0xF100 | 'B'; // blinking blue on white: the background is light grey
    uint64_t on = 0, off = 0;
    while (host::blink_at(off).text_on) off += 1000000;
    for (uint64_t ns : {on, off}) {
        EXPECT_EQ(compare_output(*view, f, ns), "") << ns;
        const std::vector<uint32_t> &p = view->painted();
        // `painted` holds the page before scaling, 640 pixels a row, so these places do not depend
        // on the window's size.
        uint32_t a_stroke = p[7 * 640 + 3]; // a lit pixel of 'A' (row 7 is 0xFE)
        EXPECT_EQ(a_stroke, 0xFF000000 | (ns == on ? 0xFFFF55u : 0));
        EXPECT_EQ(p[0], 0xFF000000);
        // Pixel 8 is the first of cell 1, in the blank top row of 'B'. Attribute 0xF1 without its
        // blink bit gives background 7, light grey, in both phases.
        EXPECT_EQ(p[8], 0xFFAAAAAA);
    }
    EXPECT_LT(off, 400000000u); // twice a second or so, as a VGA does
    // `off` is the first moment the text is hidden, so the two limits bound the length of the
    // first visible phase.
    EXPECT_GT(off, 150000000u);
}

// ---- Input ----

struct WindowInput : ::testing::Test {
    OffscreenVideo video;
    std::unique_ptr<host::WindowHost> window;
    uint32_t id = 0;
    void SetUp() override {
        ASSERT_TRUE(video.ok()) << video.error();
        ASSERT_TRUE(console_font()) << "install console-data";
        shell::reset_program();
        pc::power_on(pc::ns_to_clocks(host::steady_now_ns()));
        pc::mouse_driver::set_present(true);
        std::string error;
        host::WindowHost::Options o;
        o.signals = false;
        window = host::WindowHost::open(o, *console_font(), error);
        ASSERT_TRUE(window) << error;
        id = window->view().window_id();
        // Opening a window puts events of its own in SDL's queue. They are dropped so that the
        // tests see just what they push.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        pc::set_host(window.get());
    }
    void TearDown() override {
        // The PC must let go of the host before the window is destroyed, or it would keep a
        // pointer to a dead object.
        pc::set_host(nullptr);
        window.reset();
        shell::reset_program();
    }
    struct Sample {
        int x, y;
        unsigned buttons;
        bool operator==(const Sample &) const = default;
    };
    static Sample read_mouse() {
        pc::Regs r;
        // Function 3 of interrupt 33h returns the position in CX and DX and the buttons in BX, bit
        // 0 for left and bit 1 for right. The host also takes the reading as its sign to hand over
        // the next report, as the drag test shows.
        r.ax = 3;
        pc::int33(r);
        return {static_cast<int16_t>(r.cx), static_cast<int16_t>(r.dx), r.bx};
    }
    // Pushes the events and lets the host take them.
    void send(const std::vector<SDL_Event> &events) {
        push(events);
        window->poll();
    }
};

std::ostream &operator<<(std::ostream &o, const WindowInput::Sample &s) {
    return o << "(" << s.x << ", " << s.y << ", buttons " << s.buttons << ")";
}

// The driver's screen is 640 x 200, so y is halved once more after the window's scale. Window
// point (582, 354) is page pixel (236, 152) and driver pixel (236, 76). Points outside the page
// are held at its nearest edge.
TEST_F(WindowInput, ThePointerReachesTheDriverInItsOwnPixels) {
    // A 1500 x 900 window: the page at twice its size from (110, 50).
    SDL_SetWindowSize(window->view().window(), 1500, 900);
    window->poll();
    struct Case {
        int x, y;
        Sample want;
    } cases[] = {
        {110, 50, {0, 0, 0}},       {111, 51, {0, 0, 0}},
        {112, 54, {1, 1, 0}},       {110 + 2 * 236, 50 + 2 * 152, {236, 76, 0}}, // cell (30, 10)
        {1389, 849, {639, 199, 0}}, {1499, 899, {639, 199, 0}},
        {0, 0, {0, 0, 0}},          {-40, 400, {0, 87, 0}},
    };
    for (const Case &c : cases) {
        send({motion(id, c.x, c.y)});
        EXPECT_EQ(read_mouse(), c.want) << "at " << c.x << ", " << c.y;
    }
    // The driver's limits and buttons act on those pixels.
    pc::Regs limits;
    // Function 7 sets the lowest and highest x the driver reports. The pointer sent next would be
    // at x = 50 and is held at 120.
    limits.ax = 7;
    limits.cx = 120;
    limits.dx = 624;
    pc::int33(limits);
    send({motion(id, 110 + 2 * 50, 300)});
    EXPECT_EQ(read_mouse().x, 120);
    send({button(id, 110 + 2 * 300, 300, SDL_BUTTON_LEFT, true)});
    // (300 - 50) / 2 = 125 is the page line, and half of that, rounded down, is 62.
    EXPECT_EQ(read_mouse(), (Sample{300, 62, 1}));
    send({button(id, 110 + 2 * 300, 300, SDL_BUTTON_RIGHT, true)});
    EXPECT_EQ(read_mouse().buttons, 3u);
    send({button(id, 110 + 2 * 300, 300, SDL_BUTTON_LEFT, false)});
    EXPECT_EQ(read_mouse().buttons, 2u);
}

TEST_F(WindowInput, ADragIsHandedOverOneReportAtATime) {
    SDL_SetWindowSize(window->view().window(), 640, 400);
    window->poll();
    // All four events are queued before the first poll. Were the host to take them in one go, the
    // program would read only the last state and miss the press and the path of the drag.
    push({button(id, 80, 80, SDL_BUTTON_LEFT, true), motion(id, 96, 80, SDL_BUTTON_LMASK),
          motion(id, 112, 80, SDL_BUTTON_LMASK), button(id, 112, 80, SDL_BUTTON_LEFT, false)});
    std::vector<Sample> seen;
    for (int i = 0; i < 4; ++i) {
        window->poll();
        window->poll(); // nothing new until the last was read
        seen.push_back(read_mouse());
    }
    EXPECT_EQ(seen, (std::vector<Sample>{{80, 40, 1}, {96, 40, 1}, {112, 40, 1}, {112, 40, 0}}));

    // A press whose release went to another window is let go with the focus.
    SDL_Event lost{};
    lost.type = SDL_WINDOWEVENT;
    lost.window.windowID = id;
    lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    send({button(id, 80, 80, SDL_BUTTON_RIGHT, true)});
    EXPECT_EQ(read_mouse(), (Sample{80, 40, 2}));
    // No release event is sent, so the button can only go up through the loss of focus. The
    // position stays where it was.
    send({lost});
    EXPECT_EQ(read_mouse(), (Sample{80, 40, 0}));
}

TEST_F(WindowInput, KeysArriveAsTheBiosGivesThem) {
    namespace scan = pc::keyboard::scan;
    using K = pc::keyboard::Keystroke;
    struct Case {
        const char *name;
        std::vector<SDL_Event> events;
        std::vector<K> want;
    };
    // Builds a key press alone. Typed characters come in a separate text event, so a case for a
    // printable key pushes both, as SDL does.
    auto press = [&](SDL_Scancode sc, SDL_Keycode sym, uint16_t mod = 0) {
        return key(id, sc, sym, mod);
    };
    // The scan code follows the key's place and the character follows the text event: the French a
    // has Q's place, 0x10, and é becomes its CP437 code 0x82. With Ctrl or Alt the key event alone
    // has to be enough, and text sent along with Alt must not add a second keystroke. The euro
    // sign has no CP437 code, so it gives nothing.
    Case cases[] = {
        {"Up", {press(SDL_SCANCODE_UP, SDLK_UP)}, {{0, scan::up}}},
        {"Down", {press(SDL_SCANCODE_DOWN, SDLK_DOWN)}, {{0, scan::down}}},
        {"Left", {press(SDL_SCANCODE_LEFT, SDLK_LEFT)}, {{0, scan::left}}},
        {"Right", {press(SDL_SCANCODE_RIGHT, SDLK_RIGHT)}, {{0, scan::right}}},
        {"Home", {press(SDL_SCANCODE_HOME, SDLK_HOME)}, {{0, scan::home}}},
        {"PgUp", {press(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP)}, {{0, scan::page_up}}},
        {"PgDn", {press(SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN)}, {{0, scan::page_down}}},
        {"Delete", {press(SDL_SCANCODE_DELETE, SDLK_DELETE)}, {{0, scan::del}}},
        {"F1", {press(SDL_SCANCODE_F1, SDLK_F1)}, {{0, scan::f1}}},
        {"F7", {press(SDL_SCANCODE_F7, SDLK_F7)}, {{0, scan::f7}}},
        {"F10", {press(SDL_SCANCODE_F10, SDLK_F10)}, {{0, scan::f10}}},
        {"F12", {press(SDL_SCANCODE_F12, SDLK_F12)}, {{0, 0x86}}},
        {"Shift-F1", {press(SDL_SCANCODE_F1, SDLK_F1, KMOD_LSHIFT)}, {{0, 0x54}}},
        {"Ctrl-F7", {press(SDL_SCANCODE_F7, SDLK_F7, KMOD_LCTRL)}, {{0, 0x64}}},
        {"Alt-F10", {press(SDL_SCANCODE_F10, SDLK_F10, KMOD_LALT)}, {{0, 0x71}}},
        {"Ctrl-F12", {press(SDL_SCANCODE_F12, SDLK_F12, KMOD_LCTRL)}, {{0, 0x8A}}},
        {"Ctrl-Right", {press(SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_LCTRL)}, {{0, 0x74}}},
        {"Ctrl-Left", {press(SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_LCTRL)}, {{0, 0x73}}},
        {"Ctrl-Up", {press(SDL_SCANCODE_UP, SDLK_UP, KMOD_LCTRL)}, {{0, 0x8D}}},
        {"Ctrl-Home", {press(SDL_SCANCODE_HOME, SDLK_HOME, KMOD_LCTRL)}, {{0, 0x77}}},
        {"Ctrl-End", {press(SDL_SCANCODE_END, SDLK_END, KMOD_LCTRL)}, {{0, 0x75}}},
        {"Ctrl-PgUp", {press(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, KMOD_LCTRL)}, {{0, 0x84}}},
        {"Ctrl-PgDn", {press(SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, KMOD_LCTRL)}, {{0, 0x76}}},
        {"Alt-Right", {press(SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_LALT)}, {{0, 0x9D}}},
        {"Shift-Right is Right",
         {press(SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_LSHIFT)},
         {{0, scan::right}}},
        {"Alt-1", {press(SDL_SCANCODE_1, SDLK_1, KMOD_LALT), text(id, "1")}, {{0, 0x78}}},
        {"Alt-0", {press(SDL_SCANCODE_0, SDLK_0, KMOD_LALT)}, {{0, 0x81}}},
        {"Alt-=", {press(SDL_SCANCODE_EQUALS, SDLK_EQUALS, KMOD_LALT)}, {{0, 0x83}}},
        {"Ctrl-Tab", {press(SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LCTRL)}, {{0, 0x94}}},
        {"Esc", {press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE)}, {{27, 0x01}}},
        {"Backspace", {press(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE)}, {{8, 0x0E}}},
        {"Enter", {press(SDL_SCANCODE_RETURN, SDLK_RETURN)}, {{13, 0x1C}}},
        {"keypad Enter", {press(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER)}, {{13, 0x1C}}},
        {"keypad 8 without Num Lock", {press(SDL_SCANCODE_KP_8, SDLK_KP_8)}, {{0, scan::up}}},
        {"keypad 8 with Num Lock",
         {press(SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM), text(id, "8")},
         {{'8', scan::up}}},
        {"a", {press(SDL_SCANCODE_A, SDLK_a), text(id, "a")}, {{'a', 0x1E}}},
        {"Shift-x", {press(SDL_SCANCODE_X, SDLK_x, KMOD_LSHIFT), text(id, "X")}, {{'X', 0x2D}}},
        // A French layout: the key in Q's place types a.
        {"AZERTY a", {press(SDL_SCANCODE_Q, SDLK_a), text(id, "a")}, {{'a', 0x10}}},
        {"e acute", {press(SDL_SCANCODE_2, SDLK_2), text(id, "\xC3\xA9")}, {{0x82, 0x03}}},
        {"space", {press(SDL_SCANCODE_SPACE, SDLK_SPACE), text(id, " ")}, {{' ', 0x39}}},
        {"Ctrl-R", {press(SDL_SCANCODE_R, SDLK_r, KMOD_LCTRL)}, {{0x12, 0x13}}},
        // Text some systems send with Alt is not typed as well.
        {"Alt-X", {press(SDL_SCANCODE_X, SDLK_x, KMOD_LALT), text(id, "x")}, {{0, 0x2D}}},
        {"euro sign", {press(SDL_SCANCODE_E, SDLK_e, KMOD_RALT), text(id, "\xE2\x82\xAC")}, {}},
        {"Alt-Enter is the window's", {press(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT)}, {}},
        {"typed by an input method",
         {key_up(id, SDL_SCANCODE_RETURN, SDLK_RETURN), text(id, "ab")},
         {{'a', 0}, {'b', 0}}},
    };
    // Remembered before the cases run, because the Alt-Enter case switches to full screen and must
    // come back to this size.
    int windowed_w = 0, windowed_h = 0;
    SDL_GetWindowSize(window->view().window(), &windowed_w, &windowed_h);
    for (const Case &c : cases) {
        send(c.events);
        // Reading until the buffer is empty also keeps a surplus keystroke from running over into
        // the next case.
        std::vector<K> got;
        while (pc::keyboard::has_key()) got.push_back(pc::keyboard::read());
        // The sizes must agree before the loop indexes both lists.
        ASSERT_EQ(got.size(), c.want.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].ch, c.want[i].ch) << c.name;
            EXPECT_EQ(got[i].scan, c.want[i].scan) << c.name;
        }
        // Matched by the case's name, so the name in the table and this string have to change
        // together.
        if (std::string(c.name) == "Alt-Enter is the window's") {
            EXPECT_TRUE(SDL_GetWindowFlags(window->view().window()) &
                        SDL_WINDOW_FULLSCREEN_DESKTOP);
            // The second press uses the right Alt where the first used the left, so both are shown
            // to work.
            send({press(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_RALT)});
            EXPECT_FALSE(SDL_GetWindowFlags(window->view().window()) &
                         SDL_WINDOW_FULLSCREEN_DESKTOP);
            int w = 0, h = 0;
            SDL_GetWindowSize(window->view().window(), &w, &h);
            EXPECT_EQ(w, windowed_w) << "back to the size before";
            EXPECT_EQ(h, windowed_h);
        }
    }
}

// ---- The editor in the window ----

struct WindowEditor : WindowInput {
    testing_support::ScratchDir dir;
    std::unique_ptr<ScriptedWindow> script;
    // These describe the 1280 x 800 window set in SetUp: scale 2 and no border. A different size
    // needs different values here, or wx and wy will miss their cells.
    int scale = 2, left = 0, top = 0;
    void SetUp() override {
        WindowInput::SetUp();
        // A failed assertion in the base SetUp returns only from that function, so without this
        // check the lines below would use a window that was not opened.
        if (HasFatalFailure()) return;
        SDL_SetWindowSize(window->view().window(), 1280, 800);
        testing_support::start_editor();
        script = std::make_unique<ScriptedWindow>(*window);
        // The script takes the window's place as the PC's host, replacing the one the base SetUp
        // registered.
        pc::set_host(script.get());
    }
    void TearDown() override {
        playback::restore_clock();
        WindowInput::TearDown();
    }
    // The window point at the middle of 1-based screen cell (x, y).
    int wx(int x) const { return left + scale * ((x - 1) * 8 + 4); }
    // The vertical partner of wx. Cell (30, 10) gives 2 * (29 * 8 + 4) = 472 and 2 * (9 * 16 + 8)
    // = 304.
    int wy(int y) const { return top + scale * ((y - 1) * 16 + 8); }
    // Takes a 1-based row, like wx and wy, while the video memory counts from 0. The bytes are
    // CP437 codes, so searching for plain ASCII text works directly.
    static std::string row_text(int y) {
        std::string s;
        for (int x = 0; x < 80; ++x) s += static_cast<char>(pc::video::char_at(x, y - 1));
        return s;
    }
    static bool asking() {
        return row_text(21).find("EXIT, are you sure ? ( Y or N )") != std::string::npos;
    }
    // Runs the command loop; the exit status when the program ended, 0
    // when the loop returned.
    int run_editor() {
        // The program ends by throwing ProgramExit, which would otherwise leave the test. A plain
        // return counts as status 0, so the tests that expect 1 need a real exit.
        try {
            editor::get_input();
        } catch (const pc::dos::ProgramExit &e) {
            return e.status;
        }
        return 0;
    }
    // A note painted, then `before`, then a close once `ready` holds: the
    // program ends with status 1 and keeps the song.
    void close_ends(std::vector<SDL_Event> before, std::function<bool()> ready) {
        script->events({button(id, wx(40), wy(12), SDL_BUTTON_LEFT, true)});
        script->events({button(id, wx(40), wy(12), SDL_BUTTON_LEFT, false)});
        script->events(before);
        bool reached = false;
        // The close is pushed only once the screen shows the awaited state. `reached` tells a
        // program that ended through this close from one that ended earlier. The lambda may refer
        // to the local variable because run_editor runs before this function returns.
        script->when(ready, [&] {
            reached = true;
            push({close(id)});
        });
        EXPECT_EQ(run_editor(), 1);
        EXPECT_TRUE(reached) << "ended before the close";
        EXPECT_TRUE(std::filesystem::exists("RESCUE1.ZMB"));
    }
};

TEST_F(WindowEditor, TheMouseButtonsPaintAndEraseTheCellsUnderThePointer) {
    script->events({motion(id, wx(30), wy(10))});
    script->events({button(id, wx(30), wy(10), SDL_BUTTON_LEFT, true)});
    script->events({motion(id, wx(31), wy(10), SDL_BUTTON_LMASK)});
    // A cell is 32 window pixels high at scale 2, so 7 above or below the middle still lies in row
    // 10. The drag and the erasing must not depend on hitting the centre.
    script->events({motion(id, wx(32), wy(10) + 7, SDL_BUTTON_LMASK)});
    script->events({button(id, wx(32), wy(10), SDL_BUTTON_LEFT, false)});
    script->events({motion(id, wx(31), wy(10) - 7)});
    script->events({button(id, wx(31), wy(10), SDL_BUTTON_RIGHT, true)});
    script->events({button(id, wx(31), wy(10), SDL_BUTTON_RIGHT, false)});
    // Moves the pointer off row 10, since the mouse cursor inverts the attribute of the cell it is
    // on and would upset the checks below.
    script->events({motion(id, wx(60), wy(15))});
    script->events(letter(id, 'x'));
    // The answer waits until the question is on the screen.
    script->events_when(asking, letter(id, 'y'));
    ASSERT_EQ(run_editor(), 0);
    // Cell 31 was painted by the drag and then erased with the right button, so notes remain only
    // at 30 and 32. Script cells count from 1 and video cells from 0, hence x - 1 and row 9.
    for (int x = 16; x <= 78; ++x) {
        bool note = x == 30 || x == 32;
        EXPECT_EQ(pc::video::char_at(x - 1, 9), note ? song::note_char : song::empty_char) << x;
        EXPECT_EQ(pc::video::attr_at(x - 1, 9), note ? song::note_attr : song::empty_attr) << x;
    }
    // The rows next to the painted one must hold no note character, 0x0D.
    for (int y : {9, 11}) EXPECT_EQ(row_text(y).find('\x0D'), std::string::npos) << "row " << y;
}

TEST_F(WindowEditor, ClosingAsksTheExitQuestionAndAnswerNoGoesOn) {
    int asked = 0;
    script->events({close(id)});
    script->when(asking, [&] { ++asked; });
    script->events(letter(id, 'n'));
    // The second close has to wait until the question has gone. Arriving while it is still shown,
    // it would end the program with status 1, as the next test checks.
    script->events_when([] { return !asking(); }, {close(id)});
    script->when(asking, [&] { ++asked; });
    script->events(letter(id, 'y'));
    // Status 0 marks an exit by the question's answer, against 1 for one forced by a close.
    ASSERT_EQ(run_editor(), 0);
    EXPECT_EQ(asked, 2);
}

TEST_F(WindowEditor, ASecondCloseAtTheExitQuestionEndsAndKeepsTheSong) {
    // The first close brings up the question, and `asking` then releases the second one.
    close_ends({close(id)}, asking);
}

TEST_F(WindowEditor, ACloseOutsideTheCommandWaitEndsAndKeepsTheSong) {
    // The letter i opens the help box, where the editor is not waiting for a command. A close
    // there ends the program at once, without the exit question, so the test waits for the box's
    // text before sending it.
    close_ends(letter(id, 'i'), [] {
        std::string screen;
        for (int y = 1; y <= 25; ++y) screen += row_text(y);
        return screen.find("ZIMBRAL: a song editor") != std::string::npos;
    });
}

} // namespace
