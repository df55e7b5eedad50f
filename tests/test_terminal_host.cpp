// The terminal host in this process, on a pseudo-terminal with libvterm on
// the other side: keys and mouse sent by libvterm's encoders arrive as the
// PC's keystrokes and mouse reports, the waits wake for them, and the video
// page shows up on the terminal.
#include "host/terminal/terminal.hpp"
#include "host/tick_thread.hpp"
#include "mouse/mouse1.hpp"
#include "pc/conio.hpp"
#include "pc/keyboard.hpp"
#include "pc/machine.hpp"
#include "pc/mouse_driver.hpp"
#include "pc/video.hpp"
#include "support/vterm_terminal.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <thread>

namespace {
using testing_support::VTermTerminal;
namespace scan = pc::keyboard::scan;

const bool utf8 = std::setlocale(LC_ALL, "C.UTF-8") != nullptr;

double ms_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// The host on a fresh PC; the test body plays the program.
class TerminalHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(utf8);
        ASSERT_TRUE(vt.ok());
        pc::power_on(pc::ns_to_clocks(host::steady_now_ns()));
        host::TerminalHost::Options o;
        o.in_fd = vt.slave();
        o.out_fd = vt.slave();
        o.term = "xterm-256color";
        o.signals = false;
        std::string error;
        terminal = host::TerminalHost::open(o, error);
        ASSERT_TRUE(terminal) << error;
        pc::set_host(terminal.get());
        // The encoders follow the modes the host asked for.
        ASSERT_TRUE(vt.wait_for([&] { return vt.mouse_mode() == VTERM_PROP_MOUSE_MOVE; }));
    }
    void TearDown() override {
        terminal.reset();
        pc::set_host(nullptr);
    }

    // Reads the mouse as the editor does (driver function 3).
    struct Sample {
        int x, y;
        unsigned buttons;
        bool operator==(const Sample &o) const {
            return x == o.x && y == o.y && buttons == o.buttons;
        }
    };
    Sample read_mouse() {
        pc::Regs r;
        r.ax = 3;
        pc::int33(r);
        return {r.cx, r.dx, r.bx};
    }

    VTermTerminal vt;
    std::unique_ptr<host::TerminalHost> terminal;
};

TEST_F(TerminalHostTest, KeysArriveAsBiosKeystrokes) {
    vt.unichar('a');
    vt.key(VTERM_KEY_ENTER);
    vt.key(VTERM_KEY_BACKSPACE);
    vt.key(VTERM_KEY_RIGHT);
    vt.key(VTERM_KEY_PAGEDOWN);
    vt.key(VTermKey(VTERM_KEY_FUNCTION(1)));
    const int want[] = {'a', 13, 8, 0, scan::right, 0, scan::page_down, 0, scan::f1};
    for (int w : want) EXPECT_EQ(pc::conio::getch(), w);
}

TEST_F(TerminalHostTest, EscAloneAfterAShortWaitEscAsPrefixAtOnce) {
    auto start = std::chrono::steady_clock::now();
    vt.key(VTERM_KEY_ESCAPE);
    EXPECT_EQ(pc::conio::getch(), 27);
    double waited = ms_since(start);
    EXPECT_GE(waited, 24.0);
    EXPECT_LT(waited, 500.0);

    // Esc, then a key typed once the Esc has been taken: two keys.
    vt.key(VTERM_KEY_ESCAPE);
    EXPECT_EQ(pc::conio::getch(), 27);
    vt.unichar('x');
    EXPECT_EQ(pc::conio::getch(), 'x');
    // Esc and a letter sent together, as the Linux console and tmux send
    // Alt-X: the PC's Alt-X, at once.
    vt.send_raw("\033x");
    EXPECT_EQ(pc::conio::getch(), 0);
    EXPECT_EQ(pc::conio::getch(), 0x2D);

    // The Esc that starts a sequence, even when the sequence comes in two
    // pieces.
    vt.send_raw("\033");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    vt.send_raw("[D");
    EXPECT_EQ(pc::conio::getch(), 0);
    EXPECT_EQ(pc::conio::getch(), scan::left);
    EXPECT_FALSE(pc::conio::kbhit());
}

TEST_F(TerminalHostTest, PauseForInputEndsAsSoonAsAKeyOrMouseReportComes) {
    std::thread typist([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        vt.unichar('k');
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(pc::conio::delay_for_input(2000));
    EXPECT_LT(ms_since(start), 1000.0);
    typist.join();
    EXPECT_EQ(pc::conio::getch(), 'k');

    std::thread mover([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        vt.mouse_move(10, 30);
        vt.mouse_button(1, true);
    });
    start = std::chrono::steady_clock::now();
    EXPECT_TRUE(pc::conio::delay_for_input(2000));
    EXPECT_LT(ms_since(start), 1000.0);
    mover.join();

    // With nothing coming it lasts its time.
    read_mouse();
    start = std::chrono::steady_clock::now();
    while (pc::conio::delay_for_input(50)) read_mouse(); // the release, if it came late
    EXPECT_GE(ms_since(start), 49.0);
}

TEST_F(TerminalHostTest, ADragInOneReadIsHandedOverReportByReport) {
    // Press, drag over three cells and release, and a key, all in one write.
    vt.begin_batch();
    vt.mouse_move(7, 20);
    vt.mouse_button(1, true);
    vt.mouse_move(7, 21);
    vt.mouse_move(7, 22);
    vt.mouse_move(8, 22);
    vt.mouse_button(1, false);
    vt.unichar('p');
    vt.end_batch();

    // The editor's loop: read the mouse, pause for input, look for a key.
    std::vector<Sample> seen;
    bool key_seen_early = false;
    int full_pauses = 0;
    for (int pass = 0; pass < 20; ++pass) {
        Sample s = read_mouse();
        if (seen.empty() || !(seen.back() == s)) seen.push_back(s);
        if (s.buttons == 0 && seen.size() > 2) break; // released
        if (!pc::conio::delay_for_input(50)) ++full_pauses;
        if (seen.size() <= 1 && pc::conio::kbhit()) key_seen_early = true;
    }
    const std::vector<Sample> want = {{20 * 8, 7 * 8, 1},
                                      {21 * 8, 7 * 8, 1},
                                      {22 * 8, 7 * 8, 1},
                                      {22 * 8, 8 * 8, 1},
                                      {22 * 8, 8 * 8, 0}};
    // Before the press: the centre (nothing arrived yet) or the pointer
    // hovering where the press will be.
    while (!seen.empty() && seen.front().buttons == 0) seen.erase(seen.begin());
    ASSERT_EQ(seen.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(seen[i].x, want[i].x) << i;
        EXPECT_EQ(seen[i].y, want[i].y) << i;
        EXPECT_EQ(seen[i].buttons, want[i].buttons) << i;
    }
    // The key came straight through, not behind the mouse reports.
    EXPECT_TRUE(key_seen_early);
    EXPECT_EQ(pc::conio::getch(), 'p');
    // Each pause ended as the next report was handed over: none waited.
    EXPECT_EQ(full_pauses, 0);
}

TEST_F(TerminalHostTest, AProgramNotReadingTheMouseGetsItsStateNotABacklog) {
    // Clicks while a title screen waits for a key: nothing reads the mouse.
    for (int col : {20, 30, 40}) {
        vt.mouse_move(8, col);
        vt.mouse_button(1, true);
        vt.mouse_button(1, false);
    }
    pc::conio::delay(400);
    // The driver has where the mouse is now, released; no clicks to replay.
    EXPECT_EQ(pc::mouse_driver::buttons(), 0u);
    EXPECT_EQ(pc::mouse_driver::x(), 40 * 8);
    Sample s = read_mouse();
    EXPECT_EQ(s.buttons, 0u);
    EXPECT_FALSE(pc::conio::delay_for_input(60)); // nothing queued behind it
    EXPECT_EQ(read_mouse().x, 40 * 8);
}

TEST_F(TerminalHostTest, APasteLongerThanTheKeyboardBufferArrivesWhole) {
    std::string text;
    for (int i = 0; i < 150; ++i) text += static_cast<char>('a' + i % 26);
    vt.send_raw(text);
    std::string got;
    while (got.size() < text.size()) got += static_cast<char>(pc::conio::getch());
    EXPECT_EQ(got, text);
}

TEST_F(TerminalHostTest, ThePageAndTheCursorsShowBeforeEveryWait) {
    pc::conio::textattr(0x1E);
    pc::conio::gotoxy(10, 5);
    pc::conio::cprintf("Bar location");
    pc::conio::_setcursortype(pc::conio::_SOLIDCURSOR);
    pc::conio::delay(5);
    vt.sync();
    EXPECT_EQ(vt.row_text(4, 9, 12), "Bar location");
    EXPECT_TRUE(vt.cursor_visible());
    EXPECT_EQ(vt.cursor().row, 4);
    EXPECT_EQ(vt.cursor().col, 21);
    EXPECT_EQ(vt.cursor_shape(), VTERM_PROP_CURSORSHAPE_BLOCK);

    // The mouse cursor shows while the driver's count is 0.
    int present = 0, buttons = 0;
    mouse::mouse_reset(&present, &buttons);
    mouse::show_mouse();
    // Button-event tracking reports the pointer while a button is down.
    vt.mouse_move(4, 13); // over the 'l' of "location"
    vt.mouse_button(1, true);
    vt.mouse_button(1, false);
    while (pc::conio::delay_for_input(50)) read_mouse();
    vt.sync();
    VTermTerminal::Cell c = vt.cell(4, 13);
    EXPECT_EQ(c.ch, U'l');
    EXPECT_EQ(c.bg.indexed.idx, 130); // (0x1E & 0x77) ^ 0x77 = 0x61: blue on brown
    EXPECT_EQ(c.fg.indexed.idx, 19);
    EXPECT_EQ(pc::video::attr_at(13, 4), 0x1E);
    mouse::hide_mouse();
    pc::conio::delay(5);
    vt.sync();
    EXPECT_EQ(vt.cell(4, 13).bg.indexed.idx, 19);
}

} // namespace
