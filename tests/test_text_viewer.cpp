// The paged text viewer in its dialog box, and the help command over the
// editor screen.
#include "pc/conio.hpp"
#include "pc/dos.hpp"
#include "pc/keyboard.hpp"
#include "playback/note_stream.hpp"
#include "playback/player.hpp"
#include "shell/startup.hpp"
#include "song/grid.hpp"
#include "support/testing.hpp"
#include "ui/keys.hpp"
#include "ui/screen.hpp"
#include "ui/text_viewer.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using host::Headless;
using pc::keyboard::scan::page_down;
using pc::keyboard::scan::page_up;
using testing_support::ScratchDir;
using testing_support::write_file;

std::vector<uint8_t> bytes(const std::string &s) {
    return {s.begin(), s.end()};
}

std::string numbered_lines(int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i) s += "line " + std::to_string(i) + "\n";
    return s;
}

// The viewer's inner area (screen columns 16 to 64, rows 6 to 19), one
// string a row, trailing blanks cut.
std::vector<std::string> page(const Headless &m) {
    std::vector<std::string> rows;
    for (int y = 6; y <= 19; ++y) {
        std::string r = m.text(16, y, 49);
        r.erase(r.find_last_not_of(' ') + 1);
        rows.push_back(r);
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
}

std::vector<std::string> lines(int from, int to) {
    std::vector<std::string> v;
    for (int i = from; i <= to; ++i) v.push_back("line " + std::to_string(i));
    return v;
}

// Pages `text` (as the file T.TXT) in a dialog box; keys go in at 100 ms,
// 200 ms, ... and the page shown is taken before each key and after the
// last.
struct Viewer : ::testing::Test {
    ScratchDir dir;
    Headless m;
    std::vector<std::vector<std::string>> shown;

    int view(const std::string &text, const std::vector<int> &keys) {
        write_file("T.TXT", bytes(text));
        for (size_t i = 0; i <= keys.size(); ++i) {
            m.call(100.0 * (i + 1) - 50, [this] { shown.push_back(page(m)); });
            if (i == keys.size()) break;
            if (keys[i] > 0xFF)
                m.key_extended(100.0 * (i + 1), static_cast<uint8_t>(keys[i] >> 8));
            else
                m.key(100.0 * (i + 1), static_cast<uint8_t>(keys[i]));
        }
        m.key(100.0 * (keys.size() + 1), 27);
        return m.run([] {
            shell::init_text();
            ui::second_screen(" T ");
            ui::text_viewer("T.TXT");
        });
    }
};

constexpr int pgdn = page_down << 8, pgup = page_up << 8;

TEST_F(Viewer, ThirteenLinesAreOnePageThatPageDownShowsAgain) {
    EXPECT_EQ(view(numbered_lines(1, 13), {pgdn, pgup}), 0);
    ASSERT_EQ(shown.size(), 3u);
    for (const auto &p : shown) EXPECT_EQ(p, lines(1, 13));
}

TEST_F(Viewer, AFourteenthLineMakesASecondPage) {
    EXPECT_EQ(view(numbered_lines(1, 14), {pgup, pgdn, pgdn, pgup}), 0);
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[0], lines(1, 13));
    EXPECT_EQ(shown[1], lines(1, 13)) << "Page Up on the first page";
    EXPECT_EQ(shown[2], lines(14, 14));
    EXPECT_EQ(shown[3], lines(14, 14)) << "Page Down on the last page";
    EXPECT_EQ(shown[4], lines(1, 13));
}

TEST_F(Viewer, OtherKeysLeaveThePageAndEscClearsTheArea) {
    EXPECT_EQ(view(numbered_lines(1, 20), {'x', pgdn, ui::key_down, 13}), 0);
    EXPECT_EQ(shown[1], lines(1, 13));
    EXPECT_EQ(shown[3], lines(14, 20));
    EXPECT_EQ(shown[4], lines(14, 20));
    EXPECT_TRUE(page(m).empty());
    // The box's bottom edge names the keys; the inner area stays current,
    // in red on light grey.
    EXPECT_EQ(m.text(32, 20, 15), " PGUP PGDN ESC ");
    EXPECT_EQ(m.attr(33, 20), 0x71);
    EXPECT_EQ(m.attr(16, 6), 0x74);
    pc::conio::text_info info;
    pc::conio::gettextinfo(&info);
    EXPECT_EQ((std::vector<int>{info.left, info.top, info.right, info.bottom, info.attribute}),
              (std::vector<int>{16, 6, 64, 19, 0x74}));
}

TEST_F(Viewer, TextModeReading) {
    // A carriage return alone never reaches the screen, CR LF is one line
    // end, a Ctrl-Z ends the text, and a last line needs no line feed.
    EXPECT_EQ(view("ab\rcd\r\nlast", {}), 0);
    EXPECT_EQ(shown[0], (std::vector<std::string>{"abcd", "last"}));
    EXPECT_EQ(m.ch(1, 6), ' ');
}

TEST_F(Viewer, CtrlZHidesTheRest) {
    EXPECT_EQ(view("one\ntwo\n\x1Athree\n", {pgdn}), 0);
    EXPECT_EQ(shown[0], (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(shown[1], shown[0]);
}

TEST_F(Viewer, TheTwentyFifthPageIsTheLast) {
    std::vector<int> keys(25, pgdn);
    EXPECT_EQ(view(numbered_lines(1, 340), keys), 0);
    EXPECT_EQ(shown[24], lines(313, 325));
    EXPECT_EQ(shown[25], lines(313, 325)) << "stays on the 25th page";
}

TEST_F(Viewer, RedirectedOutputGoesToItsStreamAndTheBoxStaysEmpty) {
    std::FILE *out = std::tmpfile();
    pc::dos::set_stdout(out);
    int status = view("one\ntwo\n", {'x'});
    pc::dos::set_stdout(nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(shown[0].empty());
    std::rewind(out);
    char got[32] = {};
    std::fread(got, 1, sizeof got - 1, out);
    std::fclose(out);
    EXPECT_STREQ(got, "one\r\ntwo\r\n");
}

TEST(ViewerFailures, EachEndsTheProgramWithItsMessage) {
    struct Case {
        const char *name;
        std::string content; // "-" for no file, "/" for a folder of that name
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases = {
        {"missing",
         "-",
         {" YOU ARE MISSING THE FILE NO.TXT", " This file is nessary to run ZIMBRAL", "EXITING"}},
        {"empty", "", {" Memory allocation error, EXITING"}},
        {"too long", std::string(40000, 'x'), {"read error EXITING"}},
        // Only a regular file is opened: a folder or a FIFO is as missing.
        {"a folder",
         "/",
         {" YOU ARE MISSING THE FILE NO.TXT", " This file is nessary to run ZIMBRAL", "EXITING"}},
        {"a FIFO",
         "|",
         {" YOU ARE MISSING THE FILE NO.TXT", " This file is nessary to run ZIMBRAL", "EXITING"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        Headless m;
        if (c.content == "/") {
            std::filesystem::create_directory("NO.TXT");
            write_file("NO.TXT/A", bytes("a")); // a folder's length is never 0 then
        } else if (c.content == "|") {
            ASSERT_EQ(mkfifo("NO.TXT", 0644), 0);
        } else if (c.content != "-") {
            write_file("NO.TXT", bytes(c.content));
        }
        EXPECT_EQ(m.run([] {
            shell::init_text();
            ui::second_screen(" T ");
            ui::text_viewer("NO.TXT");
        }),
                  1);
        auto rows = page(m);
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(pc::dos::farcoreleft(), pc::dos::default_heap_bytes) << "the buffer is freed";
    }
}

TEST(Instructions, ShortOfMemorySaysHowMuchThereIs) {
    Headless m;
    m.set_heap_bytes(62000);
    EXPECT_EQ(m.run([] {
        shell::init_text();
        shell::get_file_mem(); // 60,000 of the 62,000 bytes
        ui::instructions();
    }),
              1);
    EXPECT_EQ(m.text(1, 1, 44), "Memory allocation error. 2240 bytes reqested");
    EXPECT_EQ(m.text(1, 2, 22), "2000 avalible. exiting");
    EXPECT_EQ(playback::play_state, playback::start_requested) << "the alert";
    EXPECT_EQ(playback::stream_word(playback::file_mem, 0), 585);
}

// The help command in the whole program: the editor screen, cell for cell,
// is back after Esc, and a song that plays goes on meanwhile.
TEST(Instructions, TheHelpPagesOverTheEditorAndPutsTheScreenBack) {
    ScratchDir dir;
    Headless m;
    // A note of 40 cells (1.24 s at speed 32), shown and played.
    m.call(300, [] {
        for (int k = 0; k < 40; ++k)
            song::screen_mem[12 * song::row_bytes + 2 * k] = song::note_char;
    });
    m.key_extended(400, pc::keyboard::scan::home);
    m.key(700, 'p');
    std::vector<uint8_t> before, after;
    auto screen = [&m](std::vector<uint8_t> &into) {
        for (int y = 1; y <= 25; ++y)
            for (int x = 1; x <= 80; ++x) {
                into.push_back(m.ch(x, y));
                into.push_back(m.attr(x, y));
            }
    };
    m.call(800, [&] { screen(before); });
    m.key(900, 'i');
    std::string title, first_line;
    uint8_t word = 0, shadow = 0;
    m.call(1000, [&] {
        title = m.text(32, 5, 16);
        first_line = m.text(16, 6, 41);
        word = m.attr(25, 23);
        shadow = m.attr(66, 10);
    });
    m.key_extended(1100, page_down);
    std::string second_page;
    m.call(1200, [&] { second_page = m.text(16, 6, 10); });
    m.key(1300, 27);
    m.call(1400, [&] { screen(after); });
    m.keys(2500, "xy");
    EXPECT_EQ(m.run_main({"zimbral"}), 0);

    EXPECT_EQ(title, "  INSTRUCTIONS  ");
    EXPECT_EQ(first_line, "ZIMBRAL: a song editor for the PC speaker");
    EXPECT_EQ(second_page, "THE SCREEN");
    EXPECT_EQ(word, 0x4F) << "INSTRUCTIONS highlighted while the help shows";
    EXPECT_EQ(shadow, 0x08);
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); i += 2)
        ASSERT_TRUE(before[i] == after[i] && before[i + 1] == after[i + 1])
            << "cell (" << (i / 2) % 80 + 1 << ", " << (i / 2) / 80 + 1 << ")";

    // The tone started at 700 ms and ran its whole length through the help.
    double last_off = 0;
    for (const auto &c : m.speaker_log())
        if (c.ms() < 2400 && c.divisor == 0) last_off = c.ms();
    EXPECT_NEAR(last_off, 700 + 40 * 312 * 1000.0 * 119 / 1193182, 60);
}

TEST(Instructions, AMissingHelpFileEndsTheProgram) {
    ScratchDir dir;
    Headless m;
    m.set_program_dir(dir.path());
    m.key(100, 'i');
    EXPECT_EQ(m.run_main({"zimbral"}), 1);
}

} // namespace
