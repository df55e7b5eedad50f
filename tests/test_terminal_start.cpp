// How the program starts on a terminal, seen as its user sees it: the
// options of the start, what it says when it cannot have the mouse or the
// sound it was asked for, and the notice of a run without sound.
#include "support/testing.hpp"
#include "support/vterm_terminal.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace {
using testing_support::TerminalChild;
using testing_support::VTermTerminal;

// zimbral started on a terminal of its own, in a scratch directory.
struct Start {
    testing_support::ScratchDir dir;
    VTermTerminal vt;
    std::unique_ptr<TerminalChild> child;

    // `env` comes on top of a plain environment: PATH and HOME.
    Start(std::vector<std::string> args, std::vector<std::string> env,
          const std::string &program = ZIMBRAL_BINARY, int rows = 25)
        : vt(rows, 80) {
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), args.begin(), args.end());
        env.push_back("PATH=/usr/bin:/bin");
        env.push_back("HOME=" + dir.path());
        child = std::make_unique<TerminalChild>(vt, argv, env, dir.path());
    }
    // Rows from `first` on, run together: a long line wraps over several.
    std::string rows(int first, int count = 4) {
        std::string s;
        for (int row = first; row < first + count && row < vt.rows(); ++row) s += vt.row_text(row);
        return s;
    }
    bool editor_up(int timeout_ms = 3000) {
        return vt.wait_for(
            [&] {
                return vt.mouse_mode() == VTERM_PROP_MOUSE_MOVE &&
                       vt.row_text(1).find("ZIMBRAL") != std::string::npos &&
                       vt.row_text(23).find("SCALE") != std::string::npos;
            },
            timeout_ms);
    }
    void exit_editor() {
        vt.unichar('x');
        ASSERT_TRUE(vt.wait_for_text(20, "EXIT, are you sure ?")) << vt.dump();
        vt.unichar('y');
        EXPECT_EQ(child->wait_exit(), 0);
    }
};

std::string file_text(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

const std::string remedy = "; it works in an xterm-compatible terminal (xterm, GNOME Terminal, "
                           "Konsole, tmux), through ssh -t, on the Linux console with gpm, or as "
                           "zimbral --window";

TEST(TerminalStart, WithoutAMouseTheSecondLineSaysWhyAndWhatWorks) {
    struct stat st;
    bool gpm_here = stat("/dev/gpmctl", &st) == 0;
    struct Case {
        const char *term;
        const char *reason;
    } cases[] = {
        {"vt100", "TERM=vt100 does not report the mouse (its terminfo entry has no kmous)"},
        {"dumb", "TERM=dumb has no screen to draw on"},
        {"no-such-terminal", "terminfo has no usable entry for TERM=no-such-terminal"},
        {nullptr, "TERM is not set"},
        {"linux", "the Linux console has a mouse only through gpm, and there is no gpm to "
                  "connect to (apt install gpm)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.term ? c.term : "(no TERM)");
        if (c.term && std::string(c.term) == "linux" && gpm_here) continue;
        std::vector<std::string> env;
        if (c.term) env.push_back(std::string("TERM=") + c.term);
        Start run({"--sound=none", "--no-intro"}, env);
        EXPECT_EQ(run.child->wait_exit(), 1);
        // The screen was never taken: the two lines stand on the shell's screen.
        std::string said = std::string("zimbral: no mouse: ") + c.reason + remedy;
        EXPECT_TRUE(run.vt.wait_for([&] { return run.rows(1).find(said) == 0; })) << run.vt.dump();
        EXPECT_EQ(run.vt.row_text(0).find(" Mouse driver not found exiting...."), 0u)
            << run.vt.dump();
        EXPECT_FALSE(run.vt.altscreen());
    }
}

TEST(TerminalStart, WithoutATerminalOnEitherSideTheSecondLineSaysWhich) {
    testing_support::ScratchDir dir;
    std::string bin = ZIMBRAL_BINARY;
    // Standard input from a file.
    std::string cmd = "TERM=xterm-256color '" + bin +
                      "' --sound=none --no-intro < /dev/null > out.txt 2> err.txt";
    EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 1);
    EXPECT_EQ(file_text("out.txt"), " Mouse driver not found exiting....\n");
    EXPECT_EQ(file_text("err.txt"),
              "zimbral: no mouse: standard input is not a terminal" + remedy + "\n");

    // Standard output to a file, from a terminal.
    Start run({"-c", "exec '" + bin + "' --sound=none --no-intro > out.txt"},
              {"TERM=xterm-256color"}, "/bin/sh");
    EXPECT_EQ(run.child->wait_exit(), 1);
    std::string said = "zimbral: no mouse: standard output is not a terminal" + remedy;
    EXPECT_TRUE(run.vt.wait_for([&] { return run.rows(0).find(said) == 0; })) << run.vt.dump();
    EXPECT_EQ(file_text(run.dir.path() + "/out.txt"), " Mouse driver not found exiting....\n");
}

TEST(TerminalStart, AnUnknownShortOptionIsNotTakenForASongName) {
    Start run({"-V"}, {"TERM=xterm-256color"});
    EXPECT_EQ(run.child->wait_exit(), 1);
    EXPECT_TRUE(run.vt.wait_for_text(0, "zimbral: unknown option '-V' (try --help)"))
        << run.vt.dump();
    EXPECT_FALSE(run.vt.altscreen());
}

TEST(TerminalStart, APcSpeakerAskedForAndNotThereEndsBeforeTheScreenIsTaken) {
    struct stat st;
    if (stat("/dev/input/by-path/platform-pcspkr-event-spkr", &st) == 0)
        GTEST_SKIP() << "this machine has a PC speaker";
    Start run({"--sound=pcspkr", "--no-intro"}, {"TERM=xterm-256color"});
    EXPECT_EQ(run.child->wait_exit(), 1);
    EXPECT_TRUE(run.vt.wait_for([&] {
        return run.rows(0).find("zimbral: cannot open the PC speaker device "
                                "/dev/input/by-path/platform-pcspkr-event-spkr") == 0;
    })) << run.vt.dump();
    std::string said = run.rows(0, 12);
    for (const char *hint : {"modprobe pcspkr", "TAG+=\"uaccess\"", "70-zimbral-pcspkr.rules",
                             "udevadm control --reload && udevadm trigger"})
        EXPECT_NE(said.find(hint), std::string::npos) << hint << "\n" << run.vt.dump();
    // Neither the screen nor the mouse were ever taken.
    EXPECT_FALSE(run.vt.altscreen());
    EXPECT_EQ(run.vt.mouse_mode(), VTERM_PROP_MOUSE_NONE);
    EXPECT_EQ(said.find("Mouse driver"), std::string::npos);
}

TEST(TerminalStart, WithoutAnAudioDeviceTheEditorSaysSoOnItsMessageLine) {
    // An audio driver SDL does not have: as good as no audio device.
    Start run({"--no-intro"}, {"TERM=xterm-256color", "SDL_AUDIODRIVER=no-such-driver"});
    ASSERT_TRUE(run.editor_up()) << run.vt.dump();
    const std::string notice = "No audio device: running without sound";
    ASSERT_TRUE(run.vt.wait_for_text(20, notice)) << run.vt.dump();
    for (int i = 0; i < static_cast<int>(notice.size()); ++i)
        EXPECT_EQ(run.vt.cell(20, 15 + i).ch, static_cast<char32_t>(notice[i])) << i;
    EXPECT_EQ(run.vt.cell(20, 15).fg.indexed.idx, 227); // yellow on blue
    // Gone after its second and a half, the message line blank again.
    EXPECT_TRUE(run.vt.wait_for(
        [&] { return run.vt.row_text(20).find("No audio") == std::string::npos; }, 3000))
        << run.vt.dump();
    run.exit_editor();
}

TEST(TerminalStart, TheNoticeHoldsNothingUp) {
    Start run({"--no-intro"}, {"TERM=xterm-256color", "SDL_AUDIODRIVER=no-such-driver"});
    ASSERT_TRUE(run.editor_up()) << run.vt.dump();
    const std::string notice = "No audio device: running without sound";
    ASSERT_TRUE(run.vt.wait_for_text(20, notice)) << run.vt.dump();
    // A click a moment later paints its note at once, while the notice
    // still stands for the rest of its second and a half.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    run.vt.mouse_move(10, 30);
    run.vt.mouse_button(1, true);
    EXPECT_TRUE(run.vt.wait_for([&] { return run.vt.cell(10, 30).ch == U'\u266A'; }, 1000))
        << run.vt.dump();
    run.vt.mouse_button(1, false);
    EXPECT_NE(run.vt.row_text(20).find(notice), std::string::npos) << run.vt.dump();
    // A key is carried out at once too: the view scrolls, and the notice
    // makes way for it.
    std::string header = run.vt.row_text(2);
    run.vt.key(VTERM_KEY_RIGHT);
    EXPECT_TRUE(run.vt.wait_for([&] { return run.vt.row_text(2) != header; }, 1000))
        << run.vt.dump();
    EXPECT_TRUE(run.vt.wait_for(
        [&] { return run.vt.row_text(20).find("No audio") == std::string::npos; }, 1000))
        << run.vt.dump();
    run.exit_editor();
}

TEST(TerminalStart, NoIntroGoesStraightToTheEditorAndHelpSaysSo) {
    // Without ZIMBRAL_NO_INTRO the demo alone would take twelve seconds.
    Start run({"--sound=none", "--no-intro"}, {"TERM=xterm-256color"});
    ASSERT_TRUE(run.editor_up(2000)) << run.vt.dump();
    run.exit_editor();

    // Tall enough for the whole text, the keys beyond the menu bar included.
    Start help({"--help"}, {"TERM=xterm-256color"}, ZIMBRAL_BINARY, 60);
    EXPECT_EQ(help.child->wait_exit(), 0);
    EXPECT_TRUE(help.vt.wait_for([&] {
        std::string text = help.rows(0, 60);
        return text.find("--no-intro      straight to the editor") != std::string::npos &&
               text.find("Ctrl-R  REDO") != std::string::npos;
    })) << help.vt.dump();
}

TEST(TerminalStart, RenderTakesASongNameWithoutItsExtension) {
    testing_support::ScratchDir dir;
    std::string bin = ZIMBRAL_BINARY;
    // The demo song, as the program's own folder has it.
    std::string own = bin.substr(0, bin.rfind('/')) + "/DEMO1.ZMB";
    testing_support::write_file("MYTUNE.ZMB", testing_support::read_file(own));
    std::filesystem::create_directory("sub.d");
    for (const char *name : {"MYTUNE", "MYTUNE.ZMB", "sub.d/../MYTUNE"}) {
        SCOPED_TRACE(name);
        std::remove("out.wav");
        std::string cmd = "'" + bin + "' --render " + name + " out.wav 2> err.txt";
        EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 0) << file_text("err.txt");
        EXPECT_GT(testing_support::read_file("out.wav").size(), 44u);
    }
    // A name with a dot is taken as typed.
    std::string cmd = "'" + bin + "' --render MYTUNE.X out.wav 2> err.txt";
    EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 1);
    EXPECT_NE(file_text("err.txt").find("cannot open MYTUNE.X"), std::string::npos)
        << file_text("err.txt");
}

} // namespace
