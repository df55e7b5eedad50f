// The demo opener and the title logo, seen on the screen and heard from the
// speaker of the headless PC.
#include "files/song_file.hpp"
#include "intro/logo.hpp"
#include "intro/opener.hpp"
#include "pc/conio.hpp"
#include "pc/keyboard.hpp"
#include "pc/video.hpp"
#include "playback/note_stream.hpp"
#include "playback/player.hpp"
#include "shell/startup.hpp"
#include "support/testing.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

namespace {

using host::Headless;
using testing_support::ScratchDir;
using testing_support::write_file;

constexpr double tick_ms = 1000.0 * 119 / 1193182; // one fast tick

// A song file holding these (frequency, duration) pairs and its end pairs.
std::vector<uint8_t> song_file(const std::vector<std::pair<int, int>> &pairs) {
    std::vector<files::Pair> p;
    for (auto [freq, ticks] : pairs)
        p.push_back({static_cast<int16_t>(freq), static_cast<int16_t>(ticks)});
    return files::song_file_bytes(files::default_settings, p);
}

// The speaker changes as (ms, Hz); 0 Hz is off.
std::vector<std::pair<double, double>> tones(const Headless &m, double until_ms = 1e9) {
    std::vector<std::pair<double, double>> t;
    for (const auto &c : m.speaker_log())
        if (c.ms() < until_ms) t.emplace_back(c.ms(), c.hz());
    return t;
}

// The whole program with the presentation on, its own files in `dir`.
struct Presentation : ::testing::Test {
    ScratchDir dir;
    Headless m;
    void SetUp() override {
        m.set_presentation(true);
        m.set_program_dir(dir.path());
    }
};

TEST(Opener, AMissingDemoSongPlaysNothingAndEndsWithStatusOne) {
    for (const char *present : {"DEMO1.ZMB", "DEMO2.ZMB", ""}) {
        SCOPED_TRACE(present);
        ScratchDir dir;
        Headless m;
        m.set_presentation(true);
        m.set_program_dir(dir.path());
        if (*present) write_file(present, song_file({{440, 5000}}));
        std::string shown;
        m.call(500, [&] { shown = m.dump(); });
        m.key(1000, 'k');
        EXPECT_EQ(m.run_main({"zimbral"}), 1);
        EXPECT_EQ(shown.substr(0, 81), "You are missing files nessary to run this program" +
                                           std::string(31, ' ') + "\n");
        EXPECT_EQ(shown.substr(81, 35), "DEMO1.ZMB and DEMO2.ZMB... EXITING ");
        EXPECT_EQ(shown.substr(162, 14), "Press any key ");
        EXPECT_EQ(shown.find_first_not_of(" \n", 176), std::string::npos) << shown;
        EXPECT_NEAR(m.now_ms(), 1000, 1) << "waits for the key";
        EXPECT_TRUE(m.speaker_log().empty());
    }
}

TEST_F(Presentation, TheOpenerShowsItsCaptionsAndPlaysEachDemoForItsWait) {
    // The first demo ends by itself after a second; the second would last
    // twelve and is cut off.
    write_file("DEMO1.ZMB", song_file({{440, 10000}}));
    write_file("DEMO2.ZMB", song_file({{0, 100}, {880, 30000}, {660, 30000}, {880, 30000}}));
    std::string first_caption, second_caption, product, title;
    std::vector<uint8_t> flag_backgrounds, product_attrs;
    std::string stars;
    int star_colour = 0;
    m.call(100, [&] {
        first_caption = m.text(20, 16, 40);
        product = m.text(21, 11, 34);
        for (int x : {49, 51, 53}) product_attrs.push_back(m.attr(x, 11));
        // Corners and stripes of the flag: stars on blue, red and grey bars.
        for (auto [x, y] : {std::pair{18, 1},
                            {35, 1},
                            {36, 1},
                            {60, 2},
                            {35, 5},
                            {36, 5},
                            {18, 6},
                            {18, 7},
                            {60, 10},
                            {61, 10},
                            {17, 1},
                            {18, 11}})
            flag_backgrounds.push_back(m.attr(x, y) >> 4);
        stars = m.text(18, 1, 19) + m.text(18, 2, 19);
        star_colour = m.attr(18, 1) & 0x0F;
    });
    m.call(4600, [&] { second_caption = m.text(20, 16, 40); });
    m.call(12500, [&] { title = m.row_text(25); });
    // Typed during the show: dropped at its end, an extended key whole.
    m.keys(2000, "ab");
    m.key_extended(6000, pc::keyboard::scan::down);
    m.key(13000, ' ');
    m.keys(14000, "xy");
    EXPECT_EQ(m.run_main({"zimbral"}), 0);

    EXPECT_EQ(first_caption, "Almost any SOUND EDITOR can play ...    ");
    EXPECT_EQ(second_caption, "BUT can THEY do THIS ?" + std::string(18, ' '));
    EXPECT_EQ(product, "This Product is MADE IN THE U.S.A.");
    EXPECT_EQ(product_attrs, (std::vector<uint8_t>{0x04, 0x0F, 0x01}));
    EXPECT_EQ(flag_backgrounds, (std::vector<uint8_t>{1, 1, 4, 7, 1, 4, 7, 4, 7, 0, 0, 0}));
    EXPECT_EQ(stars, std::string("* * * * * * * * * ") + " " + " * * * * * * * * *" + " ");
    EXPECT_EQ(star_colour, 0x0F) << "white stars";
    EXPECT_EQ(title.substr(30, 19), "Any Key to Continue")
        << "the keys typed before never reached it";

    auto t = tones(m, 12500); // the editor's own signals come later
    ASSERT_GE(t.size(), 6u);
    EXPECT_NEAR(t[0].first, 0, 0.2);
    EXPECT_NEAR(t[0].second, 440, 0.5);
    EXPECT_NEAR(t[1].first, 10000 * tick_ms, 0.2);
    EXPECT_EQ(t[1].second, 0);
    // The second demo: its rest, then its tones from 4.5 s; silence at 12 s.
    EXPECT_NEAR(t[2].first, 4510, 0.3);
    EXPECT_NEAR(t[2].second, 880, 1);
    EXPECT_NEAR(t.back().first, 12000, 0.2);
    EXPECT_EQ(t.back().second, 0);
    for (auto [ms, hz] : t)
        if (ms > 1001 && ms < 4509) ADD_FAILURE() << "a change at " << ms << " ms";
}

TEST_F(Presentation, AStreamWithoutEndMarksStopsInsideTheBuffer) {
    // A foreign file: no end pairs, and longer than the buffer holds.
    std::vector<uint8_t> big = song_file({});
    big.resize(53);
    for (int i = 0; i < 20000; ++i)
        for (int b : {0x70, 0x01, 0x10, 0x00}) big.push_back(static_cast<uint8_t>(b)); // 368 Hz, 16
    write_file("DEMO1.ZMB", big);
    write_file("DEMO2.ZMB", std::vector<uint8_t>(big.begin(), big.begin() + 53 + 4 * 50));
    m.key(12100, ' ');
    m.keys(12200, "xy");
    EXPECT_EQ(m.run_main({"zimbral"}), 0);
    // 49 pairs of the second demo (its last byte is not read), 16 ticks each,
    // the first one tick shorter.
    auto t = tones(m, 12000);
    ASSERT_FALSE(t.empty());
    EXPECT_NEAR(t.back().first, 4500 + (49 * 16 - 1) * tick_ms, 0.3);
    EXPECT_EQ(t.back().second, 0);
}

// ---- The title logo --------------------------------------------------------

void logo() {
    shell::init_text();
    intro::logo();
}

// The top left corner of the banner drawn in light blue, or (0, 0).
std::pair<int, int> banner_at(const Headless &m) {
    for (int y = 1; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x)
            if (m.ch(x, y) == 219 && m.attr(x, y) == 0x09) return {x, y};
    return {0, 0};
}

TEST(Logo, TheBannerJumpsAlongItsPathFrameByFrame) {
    Headless m;
    std::vector<std::pair<int, int>> seen;
    for (int k = 0; k < 18; ++k) m.call(125 + 250 * k, [&] { seen.push_back(banner_at(m)); });
    std::string welcome, prompt;
    m.call(4600, [&] {
        welcome = m.row_text(1);
        prompt = m.row_text(25);
    });
    m.key(4610, 'q');
    EXPECT_EQ(m.run(logo), 0);
    ASSERT_EQ(seen.size(), 18u);
    for (int k = 0; k < 18; ++k)
        EXPECT_EQ(seen[k], (std::pair{intro::logo_path[k % 17][0], intro::logo_path[k % 17][1]}))
            << "frame " << k;
    // The whole pass leaves the welcome line and the prompt untouched.
    EXPECT_EQ(welcome,
              std::string(11, ' ') +
                  " Welcome to Ortolan Toneworks Consortium Present's:" + std::string(18, ' '));
    EXPECT_EQ(prompt, std::string(30, ' ') + "Any Key to Continue" + std::string(31, ' '));
    EXPECT_EQ(m.attr(12, 1), 0x04);
    EXPECT_EQ(pc::conio::kbhit(), 0) << "the key was read";
}

TEST(Logo, BlockBStandsBelowAndRightOfBlockA) {
    Headless m;
    // At (5, 2): block A on rows 2 to 6 from column 5, block B on rows 7 to
    // 11 from column 12; nothing lit outside them.
    int lit_a = 0, lit_b = 0, stray = 0;
    uint8_t m_corner = 0;
    m.call(100, [&] {
        for (int y = 1; y <= 25; ++y)
            for (int x = 1; x <= 80; ++x) {
                if (m.ch(x, y) != 219) continue;
                if (x >= 5 && x <= 11 && y >= 2 && y <= 6)
                    ++lit_a;
                else if (x >= 12 && x <= 32 && y >= 7 && y <= 11)
                    ++lit_b;
                else
                    ++stray;
            }
        m_corner = m.attr(12, 7);
    });
    m.key(200, 'q');
    m.run(logo);
    EXPECT_GT(lit_a, 0);
    EXPECT_GT(lit_b, 0);
    EXPECT_EQ(stray, 0);
    EXPECT_EQ(m_corner, 0x09) << "B's first cell: the M's top left";
}

TEST(Logo, AKeyDuringTheWaitEndsItWithTheBannerHidden) {
    Headless m;
    m.key(300, 'q');
    EXPECT_EQ(m.run(logo), 0);
    EXPECT_NEAR(m.now_ms(), 500, 0.01) << "the frame's wait runs out";
    EXPECT_EQ(banner_at(m), (std::pair{0, 0}));
    EXPECT_EQ(m.ch(15, 5), 219) << "drawn again in black";
    EXPECT_EQ(m.attr(15, 5), 0x00);
}

TEST(Logo, AKeyAlreadyWaitingEndsItBeforeAnyBanner) {
    Headless m;
    m.key(0, 'q');
    EXPECT_EQ(m.run(logo), 0);
    EXPECT_EQ(m.now_ms(), 0);
    EXPECT_EQ(banner_at(m), (std::pair{0, 0}));
    for (int y = 2; y <= 24; ++y)
        for (int x = 1; x <= 80; ++x) ASSERT_NE(m.ch(x, y), 219);
    EXPECT_EQ(m.text(31, 25, 19), "Any Key to Continue");
}

TEST(Logo, ACursorKeyLeavesItsScanCodeForTheNextRead) {
    Headless m;
    m.key_extended(600, pc::keyboard::scan::down);
    int next = -1;
    EXPECT_EQ(m.run([&] {
        logo();
        next = pc::conio::getch();
    }),
              0);
    EXPECT_EQ(next, pc::keyboard::scan::down);
    EXPECT_EQ(pc::video::cursor().shape, pc::video::CursorShape::none);
}

} // namespace
