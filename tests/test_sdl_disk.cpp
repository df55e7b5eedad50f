// The audio device path through SDL's disk audio driver, which writes the
// samples the callback makes to a file: they are those of the offline
// render for the same stream; and the program's own speaker calls mixed
// with a playing song, on real threads.
#include "host/sound/audio_device.hpp"
#include "host/sound/audio_on_demand.hpp"
#include "host/tick_thread.hpp"
#include "pc/conio.hpp"
#include "pc/cpu.hpp"
#include "pc/host.hpp"
#include "pc/machine.hpp"
#include "pc/pit.hpp"
#include "pc/speaker.hpp"
#include "playback/clock.hpp"
#include "playback/note_stream.hpp"
#include "playback/player.hpp"
#include "shell/startup.hpp"
#include "support/audio_analysis.hpp"
#include "support/testing.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using testing_support::ScratchDir;
using testing_support::write_file;

class Clock final : public pc::Host {
  public:
    explicit Clock(std::function<uint64_t()> f) : f_(std::move(f)) {}
    uint64_t now_ns() override { return f_(); }
    void wait(uint64_t until_ns, bool) override {
        while (f_() < until_ns) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void poll() override {}

  private:
    std::function<uint64_t()> f_;
};

std::vector<int16_t> raw_samples(const std::string &path) {
    std::string bytes = audio::file_text(path);
    std::vector<int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

struct SdlDisk : ::testing::Test {
    ScratchDir dir;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(playback::file_mem_bytes);

    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (dir.path() + "/device.raw").c_str(), 1);
    }
    void TearDown() override {
        pc::speaker::set_sink(nullptr);
        shell::reset_program();
        pc::set_host(nullptr);
    }
    // The machine on `clock`, the clock installed with the player, and the
    // stream in file_mem.
    void start(pc::Host &clock, const audio::Pairs &pairs) {
        pc::set_host(&clock);
        pc::power_on(pc::ns_to_clocks(clock.now_ns()));
        shell::reset_program();
        std::vector<uint8_t> words = audio::stream_bytes(pairs);
        std::copy(words.begin(), words.end(), buffer.begin());
        playback::file_mem = buffer.data();
        playback::install_new_clock(playback::play_song);
    }
    static void wait_idle() {
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (playback::play_state != playback::idle && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(playback::play_state, playback::idle);
    }
};

TEST_F(SdlDisk, TheDeviceGetsTheSamplesOfTheOfflineRender) {
    audio::Pairs pairs = {{0, 300},    {440, 2500}, {660, 1200}, {0, 700}, {10000, 900},
                          {100, 3000}, {2000, 37},  {2001, 41},  {8, 500}, {3000, 1800}};
    write_file("song.zmb", audio::song_file(pairs));
    std::string errors;
    ASSERT_EQ(audio::run_render("song.zmb", "song.wav", errors), 0) << errors;
    audio::Wav rendered;
    ASSERT_TRUE(audio::parse_wav(audio::file_text("song.wav"), rendered));

    // As fast as the driver goes, on a wall clock that stands at power-on:
    // the device's own sample clock alone moves time on.
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    Clock still([] { return uint64_t{0}; });
    start(still, pairs);
    playback::play_state = playback::start_requested;
    std::string error;
    auto device = host::open_audio_device([] { return uint64_t{0}; }, error);
    ASSERT_TRUE(device) << error;
    wait_idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    device.reset();
    playback::restore_clock();

    // The device's file begins with silence (the lead-in of the lag, and
    // whatever the driver wrote while the device was still paused), then
    // holds the render sample for sample.
    std::vector<int16_t> played = raw_samples(dir.path() + "/device.raw");
    const std::vector<int16_t> &r = rendered.samples;
    ASSERT_GT(played.size(), r.size());
    size_t first = 0;
    while (first < played.size() && played[first] == 0) ++first;
    size_t lead = 0;
    while (lead < r.size() && r[lead] == 0) ++lead;
    ASSERT_GE(first, lead);
    size_t offset = first - lead;
    ASSERT_LE(offset + r.size(), played.size());
    size_t differ = 0;
    for (size_t i = 0; i < r.size(); ++i)
        if (played[offset + i] != r[i]) ++differ;
    EXPECT_EQ(differ, 0u) << "of " << r.size() << " samples, from sample " << offset;
}

// A song plays; the program stops it and sounds tones of its own, again and
// again, while the device's thread raises the ticks (clean under
// ThreadSanitizer). The program never waits for the device, and the
// speaker is silent at the end.
TEST_F(SdlDisk, TheProgramSoundsItsOwnTonesBesideThePlayer) {
    setenv("SDL_DISKAUDIODELAY", "5", 1);
    Clock wall(host::steady_now_ns);
    audio::Pairs pairs;
    for (int i = 0; i < 200; ++i) pairs.push_back({static_cast<int16_t>(300 + 20 * i), 40});
    start(wall, pairs);
    std::string error;
    auto device = host::open_audio_device(host::steady_now_ns, error);
    ASSERT_TRUE(device) << error;
    auto begun = std::chrono::steady_clock::now();
    for (int round = 0; round < 20; ++round) {
        playback::play_state = playback::start_requested;
        std::this_thread::sleep_for(std::chrono::milliseconds(7));
        playback::play_state = playback::stop_requested;
        pc::conio::sound(static_cast<unsigned>(1000 + 50 * round));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        pc::conio::nosound();
        if (round % 4 == 0) playback::alert_user();
    }
    playback::play_state = playback::stop_requested;
    auto spent = std::chrono::steady_clock::now() - begun;
    EXPECT_LT(spent, std::chrono::seconds(2)) << "the program waited";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    device->silence();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    device.reset();
    playback::restore_clock();
    EXPECT_EQ(pc::speaker::current_divisor(), 0u);
    std::vector<int16_t> played = raw_samples(dir.path() + "/device.raw");
    ASSERT_GT(played.size(), 4800u);
    int loud = 0, tail = 0;
    for (size_t i = 0; i < played.size(); ++i) {
        loud = std::max(loud, std::abs(int{played[i]}));
        if (i + 2400 >= played.size()) tail = std::max(tail, std::abs(int{played[i]}));
    }
    EXPECT_GT(loud, 6000) << "something was heard";
    EXPECT_LT(tail, 330) << "and it ended";
}

// The device there only while something sounds: opened for a song, closed
// after the silence that follows (its file stops growing), opened again by
// the next song and by the program's own tone, each heard. The disk driver
// makes its file anew at every open.
TEST_F(SdlDisk, TheDeviceRestsWhileSilentAndTheNextSoundWakesIt) {
    // About the pace of a real device: 512 frames at 48,000 Hz take 10.7 ms.
    setenv("SDL_DISKAUDIODELAY", "11", 1);
    Clock wall(host::steady_now_ns);
    start(wall, {{440, 1000}});
    host::AudioTimes times;
    times.first_try_ns = 0;
    times.rest_after_ns = 300000000;
    bool said = false;
    auto out = host::open_audio_on_demand(
        host::steady_now_ns, [&](const std::string &) { said = true; }, times);
    const std::string file = dir.path() + "/device.raw";
    auto size = [&] { return audio::file_text(file).size(); };
    auto wait_for_rest = [&] {
        // Two looks a tenth of a second apart see the same file.
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        size_t before = size();
        while (std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            size_t now = size();
            if (now == before && now > 0) return now;
            before = now;
        }
        return size_t{0};
    };
    auto loudest = [&] {
        int loud = 0;
        for (int16_t v : raw_samples(file)) loud = std::max(loud, std::abs(int{v}));
        return loud;
    };

    playback::play_state = playback::start_requested;
    wait_idle();
    ASSERT_GT(wait_for_rest(), 0u) << "the device was closed";
    EXPECT_GT(loudest(), 6000) << "the song was heard";
    // Resting, the ticks are still all there when the program looks.
    uint32_t ticks_then = playback::ticks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pc::cpu::disable();
    uint32_t ticks_now = playback::ticks.load();
    pc::cpu::enable();
    EXPECT_GE(ticks_now - ticks_then, 900u); // 100 ms of ticks at 10 kHz

    std::remove(file.c_str());
    playback::play_state = playback::start_requested;
    wait_idle();
    ASSERT_GT(wait_for_rest(), 0u) << "the second song opened it again";
    EXPECT_GT(loudest(), 6000) << "and was heard";

    std::remove(file.c_str());
    pc::conio::sound(1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pc::conio::nosound();
    ASSERT_GT(wait_for_rest(), 0u);
    EXPECT_GT(loudest(), 6000) << "the program's tone opened it and was heard";
    out.reset();
    playback::restore_clock();
    EXPECT_FALSE(said);
}

TEST_F(SdlDisk, WithoutADeviceTheProgramRunsSilentlyAndSaysSoOnce) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    Clock wall(host::steady_now_ns);
    start(wall, {{440, 30000}});
    ::testing::internal::CaptureStderr();
    auto out = host::open_sound(host::SoundMode::automatic, host::steady_now_ns);
    ASSERT_TRUE(out);
    // The song asks for the device, which is not there: the ticks run on
    // the steady clock, and the song plays, unheard.
    playback::play_state = playback::start_requested;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (playback::ticks.load() < 500 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(playback::ticks.load(), 500u);
    EXPECT_EQ(playback::play_state, playback::playing);
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("zimbral: no audio device ("), 0u) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
    EXPECT_NE(said.find("running without sound"), std::string::npos) << said;
    playback::restore_clock();
    out.reset();
}

} // namespace
