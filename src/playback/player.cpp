#include "playback/player.hpp"

#include "pc/conio.hpp"
#include "pc/cpu.hpp"
#include "playback/note_stream.hpp"

namespace playback {

PlayState play_state;
int32_t play_ptr = 0;
int16_t play_freq = 0;
int16_t play_count = 0;

PlayState &PlayState::operator=(int16_t value) {
    value_.store(value, std::memory_order_seq_cst);
    pc::cpu::wake_interrupts(false); // a resting tick source takes it up
    pc::cpu::wait_interrupt_done();
    return *this;
}

namespace {
constexpr int32_t stream_words = file_mem_bytes / 2;

// Set when a pair has just been taken up: the end tests look at the pair as
// it stands in the stream, not at a rest counting down, so that a rest
// longer than 32000 ticks plays in full instead of ending when it gets
// down to 32000.
bool pair_taken = false;

// A stream without an end pair never makes the player read past the buffer.
int16_t take_word() {
    if (play_ptr >= stream_words) return end_freq;
    return stream_word(file_mem, play_ptr++);
}
void silence() {
    pc::conio::nosound();
}
} // namespace

void play_song() {
    int16_t state = play_state;
    if (state == idle) return;
    if (state == start_requested) {
        play_ptr = 0;
        play_freq = take_word();
        play_count = take_word();
        pair_taken = true;
        play_state.player_store(start_requested, playing);
        state = playing;
    }
    if (state == playing) {
        bool fresh = pair_taken;
        pair_taken = false;
        if (fresh && play_freq == 0 && play_count == 0) {
            silence();
            play_state.player_store(playing, idle);
            return;
        }
        if (fresh && play_freq == 0 && play_count == 32000) {
            play_state.player_store(playing, idle);
            silence();
            return;
        }
        if (play_freq == end_freq) {
            silence();
            play_state.player_store(playing, idle);
            return;
        }
        play_count = static_cast<int16_t>(play_count - 1);
        if (play_count <= 0) {
            silence();
            play_freq = take_word();
            play_count = take_word();
            pair_taken = true;
        }
        if (play_freq > 5) pc::conio::sound(static_cast<unsigned>(play_freq));
        return;
    }
    if (state == stop_requested) {
        silence();
        play_state.player_store(stop_requested, idle);
    }
}

void alert_user() {
    play_state = stop_requested;
    int32_t w = 0;
    for (int i = 0; i < 4; ++i) {
        set_stream_word(file_mem, w++, 585);
        set_stream_word(file_mem, w++, 325);
        set_stream_word(file_mem, w++, 645);
        set_stream_word(file_mem, w++, 325);
    }
    for (int i = 0; i < 4; ++i) {
        set_stream_word(file_mem, w++, end_freq);
        set_stream_word(file_mem, w++, 0);
        set_stream_word(file_mem, w++, end_freq);
        set_stream_word(file_mem, w++, 0);
    }
    play_state = start_requested;
}

void reset_player_state() {
    play_state = idle;
    play_ptr = 0;
    play_freq = 0;
    play_count = 0;
    pair_taken = false;
}

} // namespace playback
