// The background player, heard from the speaker: every change it makes, in
// fast ticks counted from the tick that takes up the start request.
#include "pc/conio.hpp"
#include "pc/pit.hpp"
#include "playback/clock.hpp"
#include "playback/compiler.hpp"
#include "playback/note_stream.hpp"
#include "playback/player.hpp"
#include "song/grid.hpp"
#include "song/pitch.hpp"
#include "support/testing.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

namespace {

// (tick, divisor): tick 1 is the one that takes up the start request;
// divisor 0 is the speaker going quiet, else it sounds 1193182 / divisor Hz.
using Change = std::pair<int64_t, uint32_t>;
using Changes = std::vector<Change>;

constexpr uint32_t hz440 = 2711, hz585 = 2039, hz645 = 1849, hz330 = 3615;

struct Player : ::testing::Test {
    host::Headless m;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(playback::file_mem_bytes);
    uint64_t start = 0; // PIT time of tick 1

    void SetUp() override {
        // A case of a table starts from the BIOS clock again.
        if (playback::clock_installed == 1) playback::restore_clock();
        playback::reset_clock_state();
        playback::reset_player_state();
        playback::file_mem = buffer.data();
        m.end_at(60000);
    }
    void TearDown() override {
        playback::reset_clock_state();
        playback::reset_player_state();
        playback::file_mem = nullptr;
    }

    void load(std::initializer_list<int16_t> words) {
        int32_t i = 0;
        for (int16_t w : words) playback::set_stream_word(buffer.data(), i++, w);
    }
    // The program's start request; the next tick takes it up.
    void start_playing() {
        playback::play_state = playback::start_requested;
        start = pc::pit::next_irq_time();
    }
    // Lets virtual time pass until tick n has run.
    void until_tick(int64_t n) { m.wait(pc::clocks_to_ns(start + (n - 1) * 119), false); }
    void play(std::initializer_list<int16_t> words, int64_t ticks) {
        m.run([&] {
            playback::install_new_clock(playback::play_song);
            load(words);
            start_playing();
            until_tick(ticks);
        });
    }
    Changes changes() const {
        Changes out;
        for (const auto &c : m.speaker_log())
            out.emplace_back((static_cast<int64_t>(c.clocks) - static_cast<int64_t>(start)) / 119 +
                                 1,
                             c.divisor);
        return out;
    }
};

TEST_F(Player, TheEndPairAloneStopsInTheFirstTick) {
    play({4, 0}, 1);
    EXPECT_EQ(playback::play_state, playback::idle);
    EXPECT_TRUE(changes().empty());
}

TEST_F(Player, AFirstPairLastsOneTickLessThanItsDuration) {
    play({440, 10000, 4, 0}, 10001);
    EXPECT_EQ(changes(), (Changes{{1, hz440}, {10000, 0}}));
    EXPECT_EQ(playback::play_state, playback::idle);
}

TEST_F(Player, ARestThenAShortTone) {
    play({0, 5000, 440, 2, 4, 0}, 5010);
    EXPECT_EQ(changes(), (Changes{{5000, hz440}, {5002, 0}}));
    EXPECT_EQ(playback::play_state, playback::idle);
}

TEST_F(Player, FrequencyFourEndsTheStreamWhateverItsDuration) {
    play({440, 3, 4, 500, 440, 100, 4, 0}, 700);
    EXPECT_EQ(changes(), (Changes{{1, hz440}, {3, 0}}));
    EXPECT_EQ(playback::play_state, playback::idle);
}

TEST_F(Player, ARestOf32000EndsPlaybackButItsNeighboursPlay) {
    struct Case {
        int16_t rest;
        Changes heard;
    } cases[] = {
        {32000, {{1, hz440}, {2, 0}}},
        {31999, {{1, hz440}, {2, 0}, {32001, hz440}, {32003, 0}}},
        {32001, {{1, hz440}, {2, 0}, {32003, hz440}, {32005, 0}}},
    };
    for (const Case &c : cases) {
        SetUp();
        m.clear_speaker_log();
        play({440, 2, 0, c.rest, 440, 2, 4, 0}, 3);
        EXPECT_EQ(playback::play_state == playback::idle, c.rest == 32000) << c.rest;
        m.run([&] { until_tick(32010); });
        EXPECT_EQ(changes(), c.heard) << c.rest;
        EXPECT_EQ(playback::play_state, playback::idle) << c.rest;
    }
    // As the first pair it ends playback in its first tick.
    SetUp();
    m.clear_speaker_log();
    play({0, 32000, 440, 2, 4, 0}, 1);
    EXPECT_EQ(playback::play_state, playback::idle);
    m.run([&] { until_tick(10); });
    EXPECT_TRUE(changes().empty());
}

TEST_F(Player, AStopWhileIdleSilencesTheSpeakerOnTheNextTick) {
    m.run([&] {
        playback::install_new_clock(playback::play_song);
        pc::conio::delay(5);
        pc::conio::sound(440); // the program's own tone, as the pitch preview makes
        playback::play_state = playback::stop_requested;
        start = pc::pit::next_irq_time();
        until_tick(3);
    });
    Changes heard = changes();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].second, hz440);
    EXPECT_EQ(heard[1], (Change{1, 0}));
    EXPECT_EQ(playback::play_state, playback::idle);
}

TEST_F(Player, AnAlertStopsTheSongAndPlayAgainStartsItFromItsStart) {
    // The song: one 330 Hz note of 3 cells at speed 32 (936 ticks), compiled
    // from the grid as the Play command does.
    std::vector<uint8_t> grid(song::grid_bytes);
    song::reset_state();
    song::screen_mem = grid.data();
    song::grid_rows = 38;
    song::row_bytes = song::row_bytes_for(38);
    song::speed = 32;
    song::scale_mode = 2; // a user scale: row 1 sounds 330 Hz
    song::scale_low = 330;
    song::scale_step = 10;
    song::set_sound_values();
    for (int k = 0; k < 3; ++k) grid[song::row_bytes + 2 * k] = song::note_char;
    auto play_command = [&] {
        playback::play_state = playback::stop_requested;
        playback::format_song();
        start_playing();
    };

    Changes heard, expected;
    m.run([&] {
        playback::install_new_clock(playback::play_song);
        load({440, 10000, 4, 0});
        start_playing();
        until_tick(100);
        m.clear_speaker_log();
        playback::alert_user();
        start = pc::pit::next_irq_time();
        until_tick(2700);
        heard = changes();
        EXPECT_EQ(playback::play_state, playback::idle);

        // Play again: the song anew, from its first pair.
        m.clear_speaker_log();
        play_command();
        until_tick(500);
        // A start request while it plays restarts it on the next tick,
        // without passing idle.
        start_playing();
        until_tick(1000);
    });
    // Eight tones of 325 ticks, alternately 585 and 645 Hz, joined without a
    // gap; the first is a tick short, being the stream's first pair.
    expected.push_back({1, hz585});
    for (int tone = 1; tone < 8; ++tone) {
        expected.push_back({325 * tone, 0});
        expected.push_back({325 * tone, tone % 2 ? hz645 : hz585});
    }
    expected.push_back({325 * 8, 0});
    EXPECT_EQ(heard, expected);
    // Counted from the restart: the tone began 500 ticks before it and is
    // not cut short at 436.
    EXPECT_EQ(changes(), (Changes{{-499, hz330}, {936, 0}}));
    EXPECT_EQ(playback::play_state, playback::idle);
    song::reset_state();
}

TEST_F(Player, ALoopStartsOverInTheTickThatMeetsItsEndAndPublishesWhereItIs) {
    std::vector<playback::SongPosition> seen;
    m.run([&] {
        playback::install_new_clock(playback::play_song);
        load({440, 100, 0, 50, 4, 0});
        playback::start_song(true);
        start = pc::pit::next_irq_time();
        EXPECT_TRUE(playback::song_position().pending);
        for (int64_t tick : {1, 99, 100, 149, 150, 151})
            until_tick(tick), seen.push_back(playback::song_position());
        until_tick(460);
        // Any store of the program's ends it: an alert is neither looped
        // nor taken for the song.
        playback::alert_user();
        until_tick(470);
        seen.push_back(playback::song_position());
    });
    // The first pass a tick short, then 150 ticks a pass, the start joined
    // to the end within the tick.
    Changes heard = changes();
    ASSERT_GE(heard.size(), 7u);
    heard.resize(7);
    EXPECT_EQ(
        heard,
        (Changes{
            {1, hz440}, {100, 0}, {150, hz440}, {250, 0}, {300, hz440}, {400, 0}, {450, hz440}}));
    struct Want {
        bool playing;
        int32_t pair;
        int16_t left;
    } want[] = {{true, 0, 99},  {true, 0, 1},  {true, 1, 50}, {true, 1, 1},
                {true, 0, 100}, {true, 0, 99}, {false, 0, 0}};
    ASSERT_EQ(seen.size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].playing, want[i].playing);
        if (!want[i].playing) continue;
        EXPECT_EQ(seen[i].pair, want[i].pair);
        EXPECT_EQ(seen[i].ticks_left, want[i].left);
    }
    EXPECT_EQ(playback::play_state, playback::playing); // the alert, once
}

} // namespace
