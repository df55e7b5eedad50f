// The whole program on a terminal: zimbral started on a pseudo-terminal
// with libvterm on the other side, as a shell starts a job. Keys and mouse
// go in through libvterm's encoders; the screen, the terminal's modes and
// the exit status come back.
#include "support/testing.hpp"
#include "support/vterm_terminal.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>

namespace {
using testing_support::TerminalChild;
using testing_support::VTermTerminal;

struct ProgramRun {
    testing_support::ScratchDir dir;
    VTermTerminal vt;
    struct termios before {};
    std::unique_ptr<TerminalChild> child;

    explicit ProgramRun(const std::string &term, int rows = 25, int cols = 80,
                        std::vector<std::string> args = {})
        : vt(rows, cols) {
        before = vt.modes();
        std::vector<std::string> argv = {ZIMBRAL_BINARY, "--sound=none"};
        argv.insert(argv.end(), args.begin(), args.end());
        // No LANG: the program falls back to C.UTF-8 by itself.
        std::vector<std::string> env = {"TERM=" + term, "PATH=/usr/bin:/bin", "ZIMBRAL_NO_INTRO=1",
                                        "HOME=" + dir.path()};
        child = std::make_unique<TerminalChild>(vt, argv, env, dir.path());
    }

    // The editor screen whole: header, grid window and menu bar.
    bool editor_up() { return wait_editor(vt); }
    static bool wait_editor(VTermTerminal &vt) {
        return vt.wait_for([&] {
            return vt.mouse_mode() == VTERM_PROP_MOUSE_MOVE &&
                   vt.row_text(1).find("ZIMBRAL") != std::string::npos &&
                   vt.row_text(23).find("SCALE") != std::string::npos &&
                   vt.cell(19, 77).ch == U'\u2022' && vt.cell(24, 79).ch == U'\u2518';
        });
    }

    // The terminal as the shell had it: the normal screen, no mouse reports,
    // the cursor shown, line editing and echo back on.
    void expect_restored() {
        EXPECT_TRUE(vt.wait_for([&] { return !vt.altscreen(); }));
        EXPECT_EQ(vt.mouse_mode(), VTERM_PROP_MOUSE_NONE);
        EXPECT_TRUE(vt.cursor_visible());
        struct termios now = vt.modes();
        EXPECT_EQ(now.c_lflag & (ICANON | ECHO | ISIG), before.c_lflag & (ICANON | ECHO | ISIG));
        EXPECT_EQ(now.c_iflag & (ICRNL | IXON), before.c_iflag & (ICRNL | IXON));
    }
};

constexpr char32_t note = U'\u266A';

TEST(TerminalProgram, PaintsWithADragScrollsAndExitsCleanly) {
    ProgramRun run("xterm-256color");
    ASSERT_TRUE(run.editor_up()) << run.vt.dump();
    VTermTerminal &vt = run.vt;
    EXPECT_EQ(vt.cell(5, 15).ch, U'\u2022'); // empty grid cells
    EXPECT_EQ(vt.cell(3, 0).ch, U'\u255E');  // the frame

    // Press at screen cell (20, 8), drag to (22, 8), release: one write.
    vt.begin_batch();
    vt.mouse_move(7, 19);
    vt.mouse_button(1, true);
    vt.mouse_move(7, 20);
    vt.mouse_move(7, 21);
    vt.mouse_button(1, false);
    vt.end_batch();
    ASSERT_TRUE(vt.wait_for([&] { return vt.cell(7, 21).ch == note; })) << vt.dump();
    for (int col : {19, 20}) {
        EXPECT_EQ(vt.cell(7, col).ch, note) << col;
        EXPECT_EQ(vt.cell(7, col).bg.indexed.idx, 124) << col; // white on red
        EXPECT_EQ(vt.cell(7, col).fg.indexed.idx, 231) << col;
    }
    EXPECT_EQ(vt.cell(7, 22).ch, U'\u2022');

    // Right scrolls the view one cell: the notes move one column left.
    vt.key(VTERM_KEY_RIGHT);
    EXPECT_TRUE(vt.wait_for([&] {
        return vt.cell(7, 18).ch == note && vt.cell(7, 20).ch == note &&
               vt.cell(7, 21).ch == U'\u2022';
    })) << vt.dump();

    vt.unichar('x');
    ASSERT_TRUE(vt.wait_for_text(20, "EXIT, are you sure ?")) << vt.dump();
    vt.unichar('y');
    EXPECT_EQ(run.child->wait_exit(), 0);
    run.expect_restored();
    // The exit handler cleared the screen: nothing is left to print.
    for (int row = 0; row < 25; ++row) EXPECT_EQ(vt.row_text(row), std::string(80, ' ')) << row;
}

TEST(TerminalProgram, UndoTakesADragBackAndCtrlRRedoesIt) {
    ProgramRun run("xterm-256color");
    ASSERT_TRUE(run.editor_up()) << run.vt.dump();
    VTermTerminal &vt = run.vt;
    vt.begin_batch();
    vt.mouse_move(9, 30);
    vt.mouse_button(1, true);
    for (int col = 31; col <= 40; ++col) vt.mouse_move(9, col);
    vt.mouse_button(1, false);
    vt.end_batch();
    auto drawn = [&](char32_t ch) {
        for (int col = 30; col <= 40; ++col)
            if (vt.cell(9, col).ch != ch) return false;
        return true;
    };
    ASSERT_TRUE(vt.wait_for([&] { return drawn(note); })) << vt.dump();
    EXPECT_TRUE(vt.wait_for_text(1, "NEW*")) << vt.dump();

    vt.unichar('u');
    ASSERT_TRUE(vt.wait_for([&] { return drawn(U'\u2022'); })) << vt.dump();
    EXPECT_TRUE(vt.wait_for_text(20, "UNDO PAINT")) << vt.dump();
    EXPECT_EQ(vt.row_text(1).find("NEW*"), std::string::npos) << vt.dump();

    vt.unichar('r', VTERM_MOD_CTRL);
    ASSERT_TRUE(vt.wait_for([&] { return drawn(note); })) << vt.dump();
    EXPECT_TRUE(vt.wait_for_text(20, "REDO PAINT")) << vt.dump();

    vt.unichar('x');
    ASSERT_TRUE(vt.wait_for_text(20, "EXIT, are you sure ?")) << vt.dump();
    vt.unichar('y');
    EXPECT_EQ(run.child->wait_exit(), 0);
    run.expect_restored();
}

TEST(TerminalProgram, TheKeyboardEntryCursorIsDrawnAndFollowsTheArrows) {
    ProgramRun run("xterm-256color");
    ASSERT_TRUE(run.editor_up()) << run.vt.dump();
    VTermTerminal &vt = run.vt;
    const int grid_bg = vt.cell(5, 20).bg.indexed.idx;
    auto cursor_at = [&](int col) {
        return vt.cell(5, col).bg.indexed.idx != grid_bg &&
               vt.cell(5, col - 1).bg.indexed.idx == grid_bg &&
               vt.cell(5, col + 1).bg.indexed.idx == grid_bg;
    };
    vt.unichar('k');
    ASSERT_TRUE(vt.wait_for_text(20, "KEYBOARD NOTES   Esc or K to leave")) << vt.dump();
    ASSERT_TRUE(vt.wait_for([&] { return cursor_at(15); })) << vt.dump();
    vt.key(VTERM_KEY_RIGHT);
    ASSERT_TRUE(vt.wait_for([&] { return cursor_at(16); })) << vt.dump();
    // C# of the octave the top row (A#, grid row 10) is in: grid row 1, and
    // the view moves up to show it; then the C above, grid row 12.
    vt.unichar('s');
    vt.unichar('q');
    ASSERT_TRUE(vt.wait_for([&] {
        return vt.cell(5, 16).ch == note && vt.cell(16, 17).ch == note;
    })) << vt.dump();
    vt.key(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(vt.wait_for([&] {
        return vt.row_text(20).find("KEYBOARD") == std::string::npos && !cursor_at(18);
    })) << vt.dump();
    vt.key(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(vt.wait_for_text(20, "EXIT, are you sure ?")) << vt.dump();
    vt.unichar('y');
    EXPECT_EQ(run.child->wait_exit(), 0);
    run.expect_restored();
}

TEST(TerminalProgram, EscAloneAsksToExitAndAsAPrefixIsAKey) {
    ProgramRun run("xterm-256color");
    ASSERT_TRUE(run.editor_up()) << run.vt.dump();
    VTermTerminal &vt = run.vt;
    vt.key(VTERM_KEY_DOWN); // an Esc-prefixed key: scrolls, asks nothing
    ASSERT_TRUE(vt.wait_for([&] { return vt.row_text(5).find("B ") != std::string::npos; }))
        << vt.dump();
    EXPECT_EQ(vt.row_text(20).find("EXIT"), std::string::npos);
    vt.key(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(vt.wait_for_text(20, "EXIT, are you sure ?")) << vt.dump();
    vt.unichar('Y');
    EXPECT_EQ(run.child->wait_exit(), 0);
    run.expect_restored();
}

// ? opens the card of every key over the editor; Esc takes it away and
// leaves the terminal's screen as it was, cell for cell.
TEST(TerminalProgram, TheKeyCardShowsEveryKeyAndEscGivesTheScreenBack) {
    ProgramRun run("xterm-256color");
    ASSERT_TRUE(run.editor_up()) << run.vt.dump();
    VTermTerminal &vt = run.vt;
    struct Shown {
        char32_t ch;
        int fg, bg;
        bool operator==(const Shown &) const = default;
    };
    auto screen = [&] {
        std::vector<Shown> cells;
        for (int row = 0; row < 25; ++row)
            for (int col = 0; col < 80; ++col) {
                VTermTerminal::Cell c = vt.cell(row, col);
                cells.push_back({c.ch, c.fg.indexed.idx, c.bg.indexed.idx});
            }
        return cells;
    };
    vt.sync();
    std::vector<Shown> before = screen();

    vt.unichar('?');
    ASSERT_TRUE(vt.wait_for_text(4, " KEYS ")) << vt.dump();
    std::string card;
    ASSERT_TRUE(vt.wait_for([&] {
        card.clear();
        for (int row = 5; row <= 18; ++row) card += vt.row_text(row, 15, 49) + "\n";
        return card.find("KEYBOARD NOTES is on") != std::string::npos;
    })) << vt.dump();
    for (const char *entry :
         {"U      UNDO", "Ctrl-U UNDO", "Ctrl-R REDO", "K      KEYBOARD NOTES", "F      FOLLOW",
          "Space  PLAY FROM HERE", "F7     LOOP", "W      WRITE", "I      INSTRUCTIONS",
          "X Esc  EXIT", "R      CLEAR", "?      KEYS"})
        EXPECT_NE(card.find(entry), std::string::npos) << entry << "\n" << card;
    EXPECT_NE(vt.row_text(19, 14, 51).find(" ESC "), std::string::npos) << vt.dump();

    vt.key(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(vt.wait_for([&] { return screen() == before; })) << vt.dump();
    // The editor takes keys again: Esc now asks to leave.
    vt.key(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(vt.wait_for_text(20, "EXIT, are you sure ?")) << vt.dump();
    vt.unichar('y');
    EXPECT_EQ(run.child->wait_exit(), 0);
}

TEST(TerminalProgram, WithoutMouseReportsThereIsNoMouseDriver) {
    for (const char *term : {"vt100", "dumb"}) {
        SCOPED_TRACE(term);
        ProgramRun run(term);
        EXPECT_EQ(run.child->wait_exit(), 1);
        EXPECT_TRUE(run.vt.wait_for_text(0, " Mouse driver not found exiting...."))
            << run.vt.dump();
        // Then, on standard error, why (test_terminal_start has every reason).
        EXPECT_EQ(run.vt.row_text(1).find("zimbral: no mouse: TERM="), 0u) << run.vt.dump();
        run.expect_restored();
    }
}

TEST(TerminalProgram, TerminatingSignalsEndThroughTheExitHandler) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        ProgramRun run("xterm-256color");
        ASSERT_TRUE(run.editor_up()) << run.vt.dump();
        if (sig == SIGINT)
            run.vt.unichar('c', VTERM_MOD_CTRL); // through the terminal's own ^C
        else
            run.child->signal_job(sig);
        // As a shell reports a program a signal ended: 128 + the signal.
        EXPECT_EQ(run.child->wait_exit(), 128 + sig);
        run.expect_restored();
        EXPECT_EQ(run.vt.row_text(0), std::string(80, ' ')) << run.vt.dump();
    }
}

TEST(TerminalProgram, ATerminatedEditorKeepsItsUnsavedSongInARescueFile) {
    ProgramRun run("xterm-256color");
    ASSERT_TRUE(run.editor_up()) << run.vt.dump();
    VTermTerminal &vt = run.vt;
    vt.begin_batch();
    vt.mouse_move(7, 19); // screen cell (20, 8): grid row 12, cell 4
    vt.mouse_button(1, true);
    vt.mouse_move(7, 20);
    vt.mouse_button(1, false);
    vt.end_batch();
    ASSERT_TRUE(vt.wait_for([&] { return vt.cell(7, 20).ch == note; })) << vt.dump();
    run.child->signal_job(SIGTERM);
    EXPECT_EQ(run.child->wait_exit(), 128 + SIGTERM);
    run.expect_restored();
    EXPECT_TRUE(vt.wait_for_text(0, "Your unsaved song was kept in RESCUE1.ZMB")) << vt.dump();

    // The rescue file is a song file: a rest of 4 cells, then 2 cells of
    // grid row 12's C (131 Hz) at speed 32.
    std::vector<uint8_t> file = testing_support::read_file(run.dir.path() + "/RESCUE1.ZMB");
    ASSERT_EQ(file.size(), 69u + 8u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 39),
              "Ortolan Toneworks Consortium Sound File");
    auto word = [&](size_t at) { return static_cast<int16_t>(file[at] | file[at + 1] << 8); };
    EXPECT_EQ(word(53), 0);
    EXPECT_EQ(word(55), 4 * 312);
    EXPECT_EQ(word(57), 131);
    EXPECT_EQ(word(59), 2 * 312);
}

TEST(TerminalProgram, ThePlayheadMovesAcrossTheScreenWhileTheSongPlays) {
    ProgramRun run("xterm-256color");
    ASSERT_TRUE(run.editor_up()) << run.vt.dump();
    VTermTerminal &vt = run.vt;
    // A note of 40 cells on screen row 8, from screen column 17 on.
    vt.begin_batch();
    vt.mouse_move(7, 16);
    vt.mouse_button(1, true);
    for (int col = 17; col < 56; ++col) vt.mouse_move(7, col);
    vt.mouse_button(1, false);
    vt.mouse_move(19, 78); // the pointer off the grid
    vt.end_batch();
    ASSERT_TRUE(vt.wait_for([&] { return vt.cell(7, 55).ch == note; })) << vt.dump();
    const VTermColor note_bg = vt.cell(7, 30).bg;

    // The sign above the window, and the column under it in its own colours.
    auto playhead = [&] {
        for (int col = 15; col <= 77; ++col)
            if (vt.cell(4, col).ch == U'\u2193') return col;
        return -1;
    };
    vt.unichar('p');
    int first = -1;
    ASSERT_TRUE(vt.wait_for([&] { return (first = playhead()) >= 16 && first < 40; })) << vt.dump();
    // Further right, over a note cell in colours of its own.
    EXPECT_TRUE(vt.wait_for([&] {
        int later = playhead();
        if (later <= first + 5) return false;
        VTermTerminal::Cell under = vt.cell(7, later);
        return under.ch == note && !vterm_color_is_equal(&under.bg, &note_bg);
    })) << vt.dump();
    // At the song's end it is gone and the screen is as it was.
    EXPECT_TRUE(vt.wait_for([&] { return playhead() == -1; })) << vt.dump();
    VTermTerminal::Cell after = vt.cell(7, 40);
    EXPECT_TRUE(vterm_color_is_equal(&after.bg, &note_bg));

    vt.unichar('x');
    ASSERT_TRUE(vt.wait_for_text(20, "EXIT, are you sure ?")) << vt.dump();
    vt.unichar('y');
    EXPECT_EQ(run.child->wait_exit(), 0);
    run.expect_restored();
}

TEST(TerminalProgram, CtrlZGivesTheTerminalBackAndContinueTakesItAgain) {
    ProgramRun run("xterm-256color");
    ASSERT_TRUE(run.editor_up()) << run.vt.dump();
    VTermTerminal &vt = run.vt;
    vt.unichar('z', VTERM_MOD_CTRL);
    ASSERT_TRUE(vt.wait_for([&] { return run.child->stopped(); }));
    run.expect_restored();

    run.child->signal_job(SIGCONT);
    ASSERT_TRUE(
        vt.wait_for([&] { return vt.altscreen() && vt.mouse_mode() == VTERM_PROP_MOUSE_MOVE; }));
    // The terminal cleared its other screen: everything is drawn again.
    ASSERT_TRUE(ProgramRun::wait_editor(vt)) << vt.dump();
    // (The continue redraws it all once more: the row may be drawing still.)
    EXPECT_TRUE(vt.wait_for([&] {
        return vt.row_text(22).find("INSTRUCTIONS") != std::string::npos;
    })) << vt.dump();
    EXPECT_FALSE(vt.modes().c_lflag & ICANON);
    // And it still answers.
    vt.unichar('x');
    ASSERT_TRUE(vt.wait_for_text(20, "EXIT, are you sure ?")) << vt.dump();
    vt.unichar('y');
    EXPECT_EQ(run.child->wait_exit(), 0);
    run.expect_restored();
}

TEST(TerminalProgram, ACrashGivesTheTerminalBackAndDiesOfItsSignal) {
    for (int sig : {SIGSEGV, SIGABRT}) {
        SCOPED_TRACE(sig);
        ProgramRun run("xterm-256color");
        ASSERT_TRUE(run.editor_up()) << run.vt.dump();
        run.child->signal_job(sig);
        EXPECT_EQ(run.child->wait_exit(), 128 + sig);
        run.expect_restored();
    }
}

TEST(TerminalProgram, TooSmallATerminalShowsANoticeUntilItGrows) {
    ProgramRun run("xterm-256color", 20, 70);
    VTermTerminal &vt = run.vt;
    ASSERT_TRUE(vt.wait_for_text(0, "needs 80 \u00D7 25")) << vt.dump();
    EXPECT_EQ(vt.row_text(1), std::string(70, ' '));
    vt.resize(25, 80);
    ASSERT_TRUE(ProgramRun::wait_editor(vt)) << vt.dump();
    vt.resize(24, 80);
    ASSERT_TRUE(vt.wait_for_text(0, "needs 80 \u00D7 25")) << vt.dump();
    vt.resize(25, 80);
    ASSERT_TRUE(ProgramRun::wait_editor(vt)) << vt.dump();
    vt.unichar('x');
    ASSERT_TRUE(vt.wait_for_text(20, "EXIT, are you sure ?")) << vt.dump();
    vt.unichar('y');
    EXPECT_EQ(run.child->wait_exit(), 0);
    run.expect_restored();
}

// One run in a real terminal multiplexer, seen through its own eyes.
TEST(TerminalProgram, SmokeRunInTmux) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tmux is not installed";
    testing_support::ScratchDir dir;
    std::string socket = "zimbral-test-" + std::to_string(getpid());
    std::string tmux = "TERM=xterm-256color tmux -L " + socket + " -f /dev/null ";
    std::string start = tmux + "new-session -d -s z -x 90 -y 28 \"cd '" + dir.path() +
                        "' && ZIMBRAL_NO_INTRO=1 '" + ZIMBRAL_BINARY +
                        "' --sound=none; echo EXIT=\\$?; sleep 30\"";
    ASSERT_EQ(std::system(start.c_str()), 0);
    auto capture = [&](const char *flags = "") {
        std::string cmd = tmux + "capture-pane -p " + flags + " -t z";
        std::string out;
        if (FILE *p = popen(cmd.c_str(), "r")) {
            char buffer[4096];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
            pclose(p);
        }
        return out;
    };
    auto wait_for = [&](const std::string &text) {
        for (int i = 0; i < 300; ++i) {
            if (capture().find(text) != std::string::npos) return true;
            usleep(10000);
        }
        return false;
    };
    EXPECT_TRUE(wait_for("Ortolan Toneworks Consortium's")) << capture();
    std::string screen = capture();
    EXPECT_NE(screen.find("\u2552\u2550\u2550"), std::string::npos) << screen; // ╒══ the frame
    EXPECT_NE(screen.find("\u2022\u2022\u2022"), std::string::npos) << screen; // empty cells
    EXPECT_NE(screen.find("INSTRUCTIONS"), std::string::npos) << screen;
    // Ctrl-Right and Alt-X as tmux sends them are the PC's 0x7400 and
    // 0x2D00, which the editor leaves alone: only the Right after them
    // scrolls, and nobody is asked to leave.
    EXPECT_NE(screen.find("Bar location :   0.  0"), std::string::npos) << screen;
    std::system((tmux + "send-keys -t z C-Right M-x Right").c_str());
    EXPECT_TRUE(wait_for("Bar location :   0.  1")) << capture();
    usleep(100000);
    screen = capture();
    EXPECT_NE(screen.find("Bar location :   0.  1"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("EXIT, are you sure ?"), std::string::npos) << screen;
    std::system((tmux + "send-keys -t z x").c_str());
    EXPECT_TRUE(wait_for("EXIT, are you sure ?")) << capture();
    std::system((tmux + "send-keys -t z y").c_str());
    EXPECT_TRUE(wait_for("EXIT=0")) << capture();
    std::system((tmux + "kill-server 2>/dev/null").c_str());
}

} // namespace
