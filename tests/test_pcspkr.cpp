// The real PC speaker through Linux's pcspkr input device, played into a
// FIFO and read back as struct input_event records; and what a user is told
// when the device cannot be had.
#include "host/sound/pcspkr.hpp"
#include "host/tick_thread.hpp"
#include "pc/conio.hpp"
#include "pc/cpu.hpp"
#include "pc/host.hpp"
#include "pc/machine.hpp"
#include "pc/speaker.hpp"
#include "playback/clock.hpp"
#include "playback/note_stream.hpp"
#include "playback/player.hpp"
#include "shell/startup.hpp"
#include "support/audio_analysis.hpp"
#include "support/testing.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using testing_support::ScratchDir;

class SteadyHost final : public pc::Host {
  public:
    uint64_t now_ns() override { return host::steady_now_ns(); }
    void wait(uint64_t until_ns, bool) override {
        while (now_ns() < until_ns) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void poll() override {}
};

struct Pcspkr : ::testing::Test {
    SteadyHost wall;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(playback::file_mem_bytes);
    void SetUp() override {
        pc::set_host(&wall);
        pc::power_on(pc::ns_to_clocks(wall.now_ns()));
        shell::reset_program();
        playback::file_mem = buffer.data();
    }
    void TearDown() override {
        shell::reset_program();
        pc::set_host(nullptr);
    }
    static void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

TEST_F(Pcspkr, TonesGoOutAsSoundEventsAndEndInSilence) {
    ScratchDir dir;
    ASSERT_EQ(mkfifo("spkr", 0600), 0);
    int reader = open("spkr", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::string error;
    auto out = host::open_pcspkr("spkr", host::steady_now_ns, error);
    ASSERT_TRUE(out) << error;

    // A song of two tones through the player on the tick thread.
    std::vector<uint8_t> words = audio::stream_bytes({{440, 1500}, {880, 1500}});
    std::copy(words.begin(), words.end(), buffer.begin());
    playback::install_new_clock(playback::play_song);
    playback::play_state = playback::start_requested;
    for (int i = 0; i < 3000 && playback::play_state != playback::idle; ++i) sleep_ms(1);
    ASSERT_EQ(playback::play_state, playback::idle);
    sleep_ms(20);
    // The program's own tone, right after a stop request.
    playback::play_state = playback::stop_requested;
    pc::conio::sound(1000);
    sleep_ms(100);
    pc::conio::nosound();
    sleep_ms(20);
    pc::conio::sound(2000); // still sounding when the output goes
    sleep_ms(100);
    playback::restore_clock();
    out.reset();

    std::vector<int> tones;
    input_event e;
    while (read(reader, &e, sizeof e) == static_cast<ssize_t>(sizeof e)) {
        EXPECT_EQ(e.type, EV_SND);
        EXPECT_EQ(e.code, SND_TONE);
        tones.push_back(e.value);
    }
    close(reader);
    // 1193182 / divisor, rounded: 440 Hz is divisor 2711 (440.1 Hz), 880 Hz
    // 1355 (880.6), 1000 Hz 1193, 2000 Hz 596 (2002.0).
    EXPECT_EQ(tones, (std::vector<int>{0, 440, 881, 0, 1000, 0, 2002, 0}));
}

TEST_F(Pcspkr, EveryEventCarriesTheTimeOfItsTick) {
    ScratchDir dir;
    ASSERT_EQ(mkfifo("spkr", 0600), 0);
    int reader = open("spkr", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::string error;
    auto out = host::open_pcspkr("spkr", host::steady_now_ns, error);
    ASSERT_TRUE(out) << error;

    // Tones, a rest and a tone again, each a number of fast ticks long
    // (119 PIT clocks a tick).
    struct Pair {
        int hz, ticks, heard;
    } song[] = {{440, 600, 440}, {880, 450, 881}, {0, 300, 0}, {660, 700, 660}};
    audio::Pairs pairs;
    for (const Pair &p : song)
        pairs.push_back({static_cast<int16_t>(p.hz), static_cast<int16_t>(p.ticks)});
    std::vector<uint8_t> words = audio::stream_bytes(pairs);
    std::copy(words.begin(), words.end(), buffer.begin());
    playback::install_new_clock(playback::play_song);
    playback::play_state = playback::start_requested;
    for (int i = 0; i < 3000 && playback::play_state != playback::idle; ++i) sleep_ms(1);
    ASSERT_EQ(playback::play_state, playback::idle);
    sleep_ms(50);
    // The program's own tone: stamped with the moment it was asked for.
    uint64_t before = host::steady_now_ns();
    pc::conio::sound(1000);
    uint64_t after = host::steady_now_ns();
    sleep_ms(50);
    pc::conio::nosound();
    sleep_ms(50);
    playback::restore_clock();
    out.reset();

    std::vector<input_event> events;
    input_event e;
    while (read(reader, &e, sizeof e) == static_cast<ssize_t>(sizeof e)) events.push_back(e);
    close(reader);
    // The opening silence, the song's four changes and its end, the
    // program's tone and its end, and the closing silence.
    ASSERT_EQ(events.size(), 9u);
    auto us = [](const input_event &ev) {
        return static_cast<int64_t>(ev.time.tv_sec) * 1000000 + ev.time.tv_usec;
    };
    // The tick that takes the request sounds the first tone and counts as
    // its first. A tick lasts 99.7 us: a whole microsecond either way is
    // the stamps' own rounding.
    uint64_t clocks = 0;
    int64_t expected = 0;
    for (size_t i = 0; i < 4; ++i) {
        const input_event &ev = events[1 + i];
        EXPECT_EQ(ev.value, song[i].heard) << i;
        EXPECT_NEAR(us(ev) - us(events[1]), expected, 1) << "change " << i;
        clocks += static_cast<uint64_t>(song[i].ticks - (i == 0)) * 119;
        expected = static_cast<int64_t>(pc::clocks_to_ns(clocks) / 1000);
    }
    EXPECT_EQ(events[5].value, 0);
    EXPECT_NEAR(us(events[5]) - us(events[1]), expected, 1);
    EXPECT_EQ(events[6].value, 1000);
    EXPECT_GE(us(events[6]), static_cast<int64_t>(before / 1000));
    EXPECT_LE(us(events[6]), static_cast<int64_t>(after / 1000) + 1);
    EXPECT_EQ(events[7].value, 0);
    EXPECT_EQ(events[8].value, 0);
}

TEST_F(Pcspkr, AMissingDeviceSaysWhatToDoAndTheProgramRunsSilently) {
    std::string error;
    EXPECT_FALSE(host::open_pcspkr("/nonexistent/pcspkr", host::steady_now_ns, error));
    EXPECT_NE(error.find("cannot open the PC speaker device /nonexistent/pcspkr"),
              std::string::npos)
        << error;
    EXPECT_NE(error.find("modprobe pcspkr"), std::string::npos) << error;

    struct stat st;
    if (stat(host::pcspkr_device, &st) == 0) GTEST_SKIP() << "this machine has a PC speaker";
    ::testing::internal::CaptureStderr();
    auto out = host::open_sound(host::SoundMode::pcspkr, host::steady_now_ns);
    std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(out);
    EXPECT_EQ(said.find("zimbral: cannot open the PC speaker device "
                        "/dev/input/by-path/platform-pcspkr-event-spkr"),
              0u)
        << said;
    EXPECT_NE(said.find("running without sound\n"), std::string::npos) << said;
    // The ticks still run, on the tick thread: resting while the player is
    // idle, they are all there when the program looks (after cli).
    playback::install_new_clock(playback::play_song);
    auto ticks_seen = [] {
        pc::cpu::disable();
        uint32_t t = playback::ticks.load();
        pc::cpu::enable();
        return t;
    };
    for (int i = 0; i < 2000 && ticks_seen() < 100; ++i) sleep_ms(1);
    EXPECT_GE(ticks_seen(), 100u);
    playback::restore_clock();
    out.reset();
}

TEST(PcspkrProblem, NamesTheRemedy) {
    struct Case {
        int error_number;
        const char *remedy;
    } cases[] = {
        {ENOENT, "modprobe pcspkr"},
        {EACCES, "ATTRS{name}==\"PC Speaker\", ENV{DEVNAME}!=\"\", TAG+=\"uaccess\""},
        {EPERM, "/etc/udev/rules.d/"},
    };
    for (const Case &c : cases) {
        std::string said = host::pcspkr_problem("/dev/spkr", c.error_number, "");
        EXPECT_EQ(said.find("cannot open the PC speaker device /dev/spkr: "), 0u) << said;
        EXPECT_NE(said.find(c.remedy), std::string::npos) << said;
        EXPECT_EQ(said.find("sudo"), std::string::npos) << "no root needed: " << said;
    }
    // Where the package put the rule, the user is sent there instead.
    std::string said =
        host::pcspkr_problem("/dev/spkr", EACCES, "/usr/lib/udev/rules.d/70-zimbral-pcspkr.rules");
    EXPECT_NE(said.find("installed this rule as /usr/lib/udev/rules.d/70-zimbral-pcspkr.rules"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("/etc/udev"), std::string::npos) << said;
    EXPECT_NE(said.find("udevadm control --reload && udevadm trigger"), std::string::npos);
    // A device that is busy or broken gets its reason, and no remedy that
    // would not help.
    said = host::pcspkr_problem("/dev/spkr", EIO, "");
    EXPECT_EQ(said.find("udev"), std::string::npos) << said;
    EXPECT_EQ(said.find("modprobe"), std::string::npos) << said;
}

TEST(PcspkrProblem, TheReasonIsTheOpensOwn) {
    // Looking for the installed rule fails too, with errors of its own.
    std::string error;
    EXPECT_FALSE(host::open_pcspkr("/", host::steady_now_ns, error));
    EXPECT_EQ(
        error.find(std::string("cannot open the PC speaker device /: ") + std::strerror(EISDIR)),
        0u)
        << error;
}

TEST(PcspkrProblem, TheRuleThePackageInstallsIsTheOneTheProgramPrints) {
    std::FILE *f = std::fopen(ZIMBRAL_SOURCE_DIR "/packaging/70-zimbral-pcspkr.rules", "r");
    ASSERT_TRUE(f);
    char line[512];
    std::string rule;
    while (std::fgets(line, sizeof line, f))
        if (line[0] != '#' && line[0] != '\n') rule += line;
    std::fclose(f);
    EXPECT_EQ(rule, std::string(host::pcspkr_rule) + "\n");
}

TEST_F(Pcspkr, AskedForAndMissingItGivesNoOutputButTheReason) {
    struct stat st;
    if (stat(host::pcspkr_device, &st) == 0) GTEST_SKIP() << "this machine has a PC speaker";
    host::SoundState state;
    bool noticed = false;
    state.say = [&](const std::string &) { noticed = true; };
    ::testing::internal::CaptureStderr();
    auto out = host::open_sound(host::SoundMode::pcspkr, host::steady_now_ns, &state);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), ""); // the caller says it
    EXPECT_FALSE(out);
    EXPECT_EQ(state.error.find("cannot open the PC speaker device "
                               "/dev/input/by-path/platform-pcspkr-event-spkr"),
              0u)
        << state.error;
    EXPECT_NE(state.error.find("modprobe pcspkr"), std::string::npos) << state.error;
    EXPECT_FALSE(noticed);
}

} // namespace
