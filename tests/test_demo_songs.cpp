// The demo songs built beside the program: song files the editor loads back
// onto its grid unchanged, that fit the opener's waits, and that render.
#include "editor/screen.hpp"
#include "files/load.hpp"
#include "pc/dos.hpp"
#include "playback/compiler.hpp"
#include "playback/note_stream.hpp"
#include "shell/startup.hpp"
#include "song/grid.hpp"
#include "support/testing.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using host::Headless;
using testing_support::read_file;
using testing_support::ScratchDir;
using testing_support::write_file;

// Takes the built demo songs down several paths and holds the results against the raw file:
// loading and recompiling through the grid, the speaker log while the opener runs, the editor's
// screen, and a WAV render. The helpers decode the file's bytes themselves, so the expected pairs
// and lengths do not depend on the loader being tested. Lengths are counted in ticks of 1193182 /
// 119 Hz, about 10027 a second.
constexpr double tick_hz = 1193182.0 / 119;

struct Demo {
    const char *name;
    // The opener test below has these waits built into its limits: 4500 ms, then 4500 + 7500 =
    // 12000 ms. Change them together.
    double wait_s; // how long the opener lets it play
};
const Demo demos[] = {{"DEMO1.ZMB", 4.5}, {"DEMO2.ZMB", 7.5}};

// The demo as built, from the folder the program looks in first.
std::vector<uint8_t> built(const char *name) {
    auto f = read_file(pc::dos::program_file(name));
    // 69 is the 53 bytes before the first pair plus 16 for the four end pairs, so a larger file
    // has something between them. A failure here does not stop the test, so callers may still get
    // an empty vector.
    EXPECT_GT(f.size(), 69u) << name << " is not built beside the program";
    return f;
}

// Reads a signed word, low byte first: 0x2C 0x01 gives 300. There is no bounds check, so at + 1
// must lie inside the file.
int16_t word_at(const std::vector<uint8_t> &f, size_t at) {
    return static_cast<int16_t>(f[at] | f[at + 1] << 8);
}

// The note stream of a song file, up to its first end pair.
std::vector<int16_t> stream_of(const std::vector<uint8_t> &f) {
    std::vector<int16_t> s;
    // A pair is four bytes, frequency then ticks. The size check comes first, so a file without an
    // end pair stops the loop instead of being read past its end.
    for (size_t at = 53; at + 4 <= f.size() && word_at(f, at) != 4; at += 4) {
        s.push_back(word_at(f, at));
        s.push_back(word_at(f, at + 2));
    }
    return s;
}

double seconds_of(const std::vector<int16_t> &stream) {
    long ticks = 0;
    // Ticks sit at the odd indexes, after their frequency.
    for (size_t i = 1; i < stream.size(); i += 2) ticks += stream[i];
    return ticks / tick_hz;
}

TEST(DemoSongs, AreSongFilesTheEditorLoadsAndCompilesBackUnchanged) {
    for (const Demo &d : demos) {
        SCOPED_TRACE(d.name);
        ScratchDir dir;
        auto file = built(d.name);
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(std::string(file.begin(), file.begin() + 39),
                  "Ortolan Toneworks Consortium Sound File");
        EXPECT_EQ(word_at(file, 49), 55);
        // Four end pairs close the file.
        for (size_t at = file.size() - 16; at < file.size(); at += 4)
            EXPECT_EQ((std::pair{word_at(file, at), word_at(file, at + 2)}),
                      (std::pair<int16_t, int16_t>{4, 0}));
        write_file(d.name, file);

        Headless m;
        std::vector<int16_t> compiled;
        // Starts at a value other than the expected 0, so a load that never ran cannot pass.
        int16_t loaded = -1;
        EXPECT_EQ(m.run([&] {
            shell::init_text();
            editor::set_screen_pointers();
            shell::get_mus_mem();
            shell::get_file_mem();
            loaded = files::file_set_up(d.name);
            // Must follow the load: it compiles the grid into file_mem, which the loop below
            // reads.
            playback::format_song();
            for (int32_t w = 0; playback::stream_word(playback::file_mem, w) != 4; w += 2) {
                compiled.push_back(playback::stream_word(playback::file_mem, w));
                compiled.push_back(playback::stream_word(playback::file_mem, w + 1));
            }
        }),
                  0);
        EXPECT_EQ(loaded, 0);
        EXPECT_EQ(song::speed, word_at(file, 47));
        // Every pair came back from the grid: every pitch is one of its rows
        // and every length a whole number of cells.
        EXPECT_EQ(compiled, stream_of(file));
        double s = seconds_of(stream_of(file));
        // Together with the next check this leaves a half-second window: 4.0 to 4.5 s for DEMO1,
        // 7.0 to 7.5 s for DEMO2.
        EXPECT_LT(s, d.wait_s) << "ends before the opener moves on";
        EXPECT_GT(s, d.wait_s - 0.5) << "fills its wait";
    }
}

TEST(DemoSongs, TheOpenerPlaysEachToItsEndWithinItsWait) {
    Headless m;
    m.set_presentation(true);
    // Pressed after both waits, 12 s in all, so that no key can cut a demo short.
    m.key(12100, ' ');
    m.keys(12200, "xy");
    EXPECT_EQ(m.run_main({"zimbral"}), 0);
    double first_on = -1, last_in_first = -1, second_on = -1, last_in_second = -1;
    for (const auto &c : m.speaker_log()) {
        double ms = c.ms();
        if (ms < 4500) {
            // A divisor of 0 is silence, so only a sounding change counts as the start; the last
            // change may be either.
            if (first_on < 0 && c.divisor) first_on = ms;
            last_in_first = ms;
        } else if (ms < 12000) {
            if (second_on < 0 && c.divisor) second_on = ms;
            last_in_second = ms;
        }
    }
    EXPECT_NEAR(first_on, 0, 1);
    EXPECT_NEAR(second_on, 4500, 1);
    // Each demo's last change is its own silence, before its wait is over.
    EXPECT_GT(last_in_first, 4000);
    EXPECT_LT(last_in_first, 4499);
    EXPECT_GT(last_in_second, 11000);
    EXPECT_LT(last_in_second, 11999);
}

TEST(DemoSongs, TheEditorShowsADemoLoadedFromTheCommandLine) {
    ScratchDir dir;
    write_file("DEMO2.ZMB", built("DEMO2.ZMB"));
    Headless m;
    std::string name, speed_field;
    int notes = 0;
    // Reads the screen before the keys at 600 ms arrive.
    m.call(500, [&] {
        name = m.text(67, 2, 12);
        speed_field = m.text(68, 3, 7);
        for (int y = 6; y <= 20; ++y)
            for (int x = 16; x <= 78; ++x) notes += m.ch(x, y) == song::note_char;
    });
    m.keys(600, "xy");
    EXPECT_EQ(m.run_main({"zimbral", "demo2"}), 0);
    EXPECT_EQ(name, "   DEMO2.ZMB");
    EXPECT_EQ(speed_field, " 100 : ");
    EXPECT_GT(notes, 10);
}

// The WAV file's length in seconds (PCM, from its fmt and data chunks).
double wav_seconds(const std::vector<uint8_t> &w) {
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(w[at] | w[at + 1] << 8 | w[at + 2] << 16 | w[at + 3] << 24);
    };
    double bytes_per_second = 0, data = 0;
    // Chunks start after the 12-byte RIFF header; each step skips an 8-byte chunk header and the
    // size it states.
    for (size_t at = 12; at + 8 <= w.size(); at += 8 + u32(at + 4)) {
        std::string id(w.begin() + static_cast<long>(at), w.begin() + static_cast<long>(at) + 4);
        // The byte rate lies 8 bytes into the fmt body, after format, channels and sample rate.
        if (id == "fmt ") bytes_per_second = u32(at + 8 + 8);
        if (id == "data") data = u32(at + 4);
    }
    return bytes_per_second > 0 ? data / bytes_per_second : -1;
}

TEST(DemoSongs, RenderToWavFilesOfTheirLength) {
    for (const Demo &d : demos) {
        SCOPED_TRACE(d.name);
        ScratchDir dir;
        std::string song = pc::dos::program_file(d.name);
        std::string command =
            std::string(ZIMBRAL_BINARY) + " --render '" + song + "' out.wav 2>err.txt";
        int status = std::system(command.c_str());
        auto err = read_file("err.txt");
        std::string message(err.begin(), err.end());
        // Only this message skips the test; any other failure reaches the assertion below with its
        // error text.
        if (status != 0 && message.find("not available in this build") != std::string::npos)
            GTEST_SKIP() << "--render is not built yet";
        ASSERT_EQ(status, 0) << message;
        double expected = seconds_of(stream_of(built(d.name)));
        EXPECT_NEAR(wav_seconds(read_file("out.wav")), expected, 0.25);
    }
}

} // namespace
