// The mouse on the Linux console: gpm's events decoded into the very mouse
// reports the terminal's own sequences give, and handed to the driver by
// the terminal host, from a gpm connection of the test's own.
#include "host/terminal/gpm.hpp"
#include "host/terminal/terminal.hpp"
#include "host/tick_thread.hpp"
#include "pc/conio.hpp"
#include "pc/cpu.hpp"
#include "pc/keyboard.hpp"
#include "pc/machine.hpp"
#include "pc/mouse_driver.hpp"
#include "support/vterm_terminal.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <deque>
#include <unistd.h>

namespace {
using host::InputEvent;

// Builds an event with all the fields not given here zero, the wheel's included. Positions count
// from 1, as gpm's do. The type is a set of flags such as GPM_DOWN | GPM_SINGLE, hence the cast to
// the enumeration.
Gpm_Event gpm(int type, int buttons, int x, int y, int dx = 0, int dy = 0) {
    Gpm_Event e{};
    e.type = static_cast<Gpm_Etype>(type);
    e.buttons = static_cast<unsigned char>(buttons);
    e.x = static_cast<short>(x);
    e.y = static_cast<short>(y);
    e.dx = static_cast<short>(dx);
    e.dy = static_cast<short>(dy);
    return e;
}

// The terminal's decoder is the reference: each gesture is given in both forms, and the two lists
// of reports must agree. No expected positions or buttons are written out.
TEST(GpmDecoder, GivesTheTerminalsReportsForTheSameGestures) {
    struct Case {
        const char *gesture;
        // Each sequence holds a code, the column and the row, and ends in M for a press or motion
        // and m for a release. Codes 0, 1 and 2 are the left, middle and right buttons, and motion
        // adds 32: 34;39;12 is a right drag at column 39, row 12. 35 is motion with no button, 64
        // and 65 the wheel.
        std::string terminal; // SGR mouse sequences
        // In a release event the buttons are those let go, while in a drag they are those held.
        // With both down, GPM_UP with GPM_B_LEFT therefore leaves the right one pressed.
        std::vector<Gpm_Event> events;
    } cases[] = {
        {"left press, drag, release",
         "\033[<0;20;8M\033[<32;21;8M\033[<32;22;9M\033[<0;22;9m",
         {gpm(GPM_DOWN | GPM_SINGLE, GPM_B_LEFT, 20, 8),
          gpm(GPM_DRAG | GPM_MFLAG, GPM_B_LEFT, 21, 8, 1),
          gpm(GPM_DRAG | GPM_MFLAG, GPM_B_LEFT, 22, 9, 1, 1),
          gpm(GPM_UP | GPM_SINGLE | GPM_MFLAG, GPM_B_LEFT, 22, 9)}},
        {"right press, drag, release",
         "\033[<2;40;12M\033[<34;39;12M\033[<2;39;12m",
         {gpm(GPM_DOWN | GPM_SINGLE, GPM_B_RIGHT, 40, 12),
          gpm(GPM_DRAG | GPM_MFLAG, GPM_B_RIGHT, 39, 12, -1),
          gpm(GPM_UP | GPM_SINGLE | GPM_MFLAG, GPM_B_RIGHT, 39, 12)}},
        {"both buttons, the left let go first",
         "\033[<0;5;5M\033[<2;5;5M\033[<0;5;5m\033[<34;6;5M\033[<2;6;5m",
         {gpm(GPM_DOWN, GPM_B_LEFT, 5, 5), gpm(GPM_DOWN, GPM_B_LEFT | GPM_B_RIGHT, 5, 5),
          gpm(GPM_UP, GPM_B_LEFT, 5, 5), gpm(GPM_DRAG, GPM_B_RIGHT, 6, 5, 1),
          gpm(GPM_UP, GPM_B_RIGHT, 6, 5)}},
        {"hovering, to the corners of the screen",
         "\033[<35;1;1M\033[<35;80;25M",
         {gpm(GPM_MOVE, 0, 1, 1, -3, -3), gpm(GPM_MOVE, 0, 80, 25, 79, 24)}},
        {"a drag whose press went unseen",
         "\033[<32;30;10M\033[<0;30;10m",
         {gpm(GPM_DRAG, GPM_B_LEFT, 30, 10, 1), gpm(GPM_UP, GPM_B_LEFT, 30, 10)}},
        {"the middle button's press and the wheel are not reported",
         "\033[<1;7;7M\033[<64;7;7M\033[<65;7;7M",
         {gpm(GPM_DOWN, GPM_B_MIDDLE, 7, 7), gpm(GPM_DOWN, GPM_B_UP, 7, 7),
          [] {
              Gpm_Event wheel = gpm(GPM_MOVE, 0, 7, 7);
              // Nothing but this field sets the event apart from a hover at the same place.
              wheel.wdy = 1;
              return wheel;
          }()}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.gesture);
        host::InputDecoder terminal;
        std::vector<InputEvent> from_terminal, from_gpm;
        terminal.feed(c.terminal, 0, from_terminal);
        // New for each case, so no button held in one gesture can leak into the next; the drag
        // without a press depends on that.
        host::GpmDecoder decoder;
        for (const Gpm_Event &e : c.events) decoder.decode(e, from_gpm);
        // The loop indexes both lists by the length of one, so unequal lengths have to end the
        // test here.
        ASSERT_EQ(from_gpm.size(), from_terminal.size());
        for (size_t i = 0; i < from_gpm.size(); ++i) {
            EXPECT_EQ(from_gpm[i].kind, InputEvent::Kind::mouse) << i;
            EXPECT_EQ(from_gpm[i].x, from_terminal[i].x) << i;
            EXPECT_EQ(from_gpm[i].y, from_terminal[i].y) << i;
            EXPECT_EQ(from_gpm[i].buttons, from_terminal[i].buttons) << i;
        }
    }
}

// Events the test hands over: a pipe with a byte for each, so that the
// connection polls readable as gpm's socket does; closing it is gpm going.
class FakeGpm final : public host::GpmConnection {
  public:
    FakeGpm() {
        // If the pipe cannot be made, both ends are -1: the destructor closes nothing and the
        // first next() reports the connection gone.
        if (pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
    }
    ~FakeGpm() override {
        for (int fd : fds_)
            if (fd >= 0) close(fd);
    }
    // The event is queued before its byte is written, so a reader woken by the byte finds it
    // there. One byte to an event keeps the queue and the pipe in step.
    void send(const Gpm_Event &e) {
        events_.push_back(e);
        ssize_t w = write(fds_[1], "e", 1);
        (void)w;
    }
    // Bytes already in the pipe can still be read; after them read returns 0, which next() takes
    // as the end. The -1 keeps the destructor from closing the descriptor twice.
    void hang_up() {
        close(fds_[1]);
        fds_[1] = -1;
    }
    // An ended pipe polls ready for ever, so once gone it must no longer be offered; poll ignores
    // a negative descriptor.
    int fd() const override { return gone_ ? -1 : fds_[0]; }
    // Gives 1 with an event, or 0 once the connection has ended. The read blocks while the pipe is
    // empty and open, so call this only after fd() has polled readable.
    int next(Gpm_Event &e) override {
        char byte;
        if (gone_ || read(fds_[0], &byte, 1) != 1) {
            gone_ = true;
            return 0;
        }
        e = events_.front();
        events_.pop_front();
        return 1;
    }
    bool gone() const { return gone_; }

  private:
    int fds_[2];
    std::deque<Gpm_Event> events_;
    bool gone_ = false;
};

struct Sample {
    int x, y;
    unsigned buttons;
    bool operator==(const Sample &o) const { return x == o.x && y == o.y && buttons == o.buttons; }
};

// Function 3 of the mouse interrupt returns the column in CX, the row in DX and the buttons in BX.
// Positions are in pixels, eight to a text cell.
Sample read_mouse() {
    pc::Regs r;
    r.ax = 3;
    pc::int33(r);
    return {r.cx, r.dx, r.bx};
}

TEST(GpmOnTheConsole, TheHostHandsGpmsReportsToTheDriverAndAsksTheTerminalForNone) {
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    testing_support::VTermTerminal vt;
    ASSERT_TRUE(vt.ok());
    pc::power_on(pc::ns_to_clocks(host::steady_now_ns()));
    FakeGpm fake;
    host::TerminalHost::Options o;
    o.in_fd = vt.slave();
    o.out_fd = vt.slave();
    o.term = "linux";
    o.signals = false;
    o.mouse = false;
    // Passed by address, so the fake must outlive the host; it is declared earlier, and the host
    // is reset before the test ends.
    o.gpm = &fake;
    std::string error;
    auto terminal = host::TerminalHost::open(o, error);
    ASSERT_TRUE(terminal) << error;
    pc::set_host(terminal.get());
    EXPECT_FALSE(terminal->mouse_reports());
    EXPECT_EQ(vt.mouse_mode(), VTERM_PROP_MOUSE_NONE);

    // One burst, as gpm sends a quick drag: every report reaches the
    // program in turn, the way the editor's loop reads them.
    fake.send(gpm(GPM_DOWN | GPM_SINGLE, GPM_B_LEFT, 20, 8));
    fake.send(gpm(GPM_DRAG, GPM_B_LEFT, 21, 8, 1));
    fake.send(gpm(GPM_DRAG, GPM_B_LEFT, 22, 8, 1));
    fake.send(gpm(GPM_UP | GPM_SINGLE, GPM_B_LEFT, 22, 8));
    std::vector<Sample> seen;
    // At most 40 waits of 50 ms, so a lost report fails the comparison after about two seconds
    // instead of hanging the test.
    for (int pass = 0; pass < 40 && seen.size() < 4; ++pass) {
        Sample s = read_mouse();
        // Readings before the first press are skipped and repeats are dropped. The release has no
        // buttons but is kept, since seen is no longer empty by then.
        if (s.buttons != 0 || !seen.empty())
            if (seen.empty() || !(seen.back() == s)) seen.push_back(s);
        pc::conio::delay_for_input(50);
    }
    // gpm counts cells from 1 and the driver pixels from 0: column 20, row 8 becomes 19 * 8 = 152
    // and 7 * 8 = 56. The last two differ in the button alone.
    const std::vector<Sample> want = {
        {19 * 8, 7 * 8, 1}, {20 * 8, 7 * 8, 1}, {21 * 8, 7 * 8, 1}, {21 * 8, 7 * 8, 0}};
    EXPECT_EQ(seen, want);

    // A wait ends as soon as gpm has something.
    fake.send(gpm(GPM_MOVE, 0, 30, 10, 1));
    EXPECT_TRUE(pc::conio::delay_for_input(2000));
    EXPECT_EQ(read_mouse(), (Sample{29 * 8, 9 * 8, 0}));

    // gpm going away takes the mouse, not the keyboard.
    fake.hang_up();
    // This wait gives the host the chance to read the end of the pipe, which is what sets gone().
    pc::conio::delay_for_input(50);
    EXPECT_TRUE(fake.gone());
    vt.unichar('q');
    EXPECT_TRUE(pc::conio::delay_for_input(2000));
    EXPECT_EQ(pc::conio::getch(), 'q');

    terminal.reset();
    pc::set_host(nullptr);
}

} // namespace
