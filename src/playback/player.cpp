#include "playback/player.hpp"

#include "pc/conio.hpp"
#include "pc/cpu.hpp"
#include "playback/note_stream.hpp"

namespace playback {

PlayState play_state;
int32_t play_ptr = 0;
int16_t play_freq = 0;
int16_t play_count = 0;

namespace {
constexpr int32_t stream_words = file_mem_bytes / 2;

// From the program to the player: the tag of the song start now requested,
// with loop_flag when it loops; taken (and cleared) by the tick that takes
// up the start. Any other start finds 0 here: untagged, not looping.
constexpr uint32_t loop_flag = 1u << 16;
std::atomic<uint32_t> next_start{0};

// From the player to the program, one word written on every tick that plays:
// bit 48 playing, bits 32-47 the tag of the stream, 16-31 the pair,
// 0-15 the ticks left in it.
constexpr uint64_t playing_bit = uint64_t{1} << 48;
std::atomic<uint64_t> heard{0};

// The player's own: the tag and the loop of the stream it plays.
uint16_t play_tag = 0;
bool play_loop = false;

// The program's own: the tag of the song it last started, 0 once it has
// stored anything else; and the last tag given out.
uint16_t song_tag = 0;
uint16_t last_tag = 0;

void publish(bool playing) {
    uint64_t pair = static_cast<uint64_t>(play_ptr / 2 - 1) & 0xFFFF;
    heard.store((playing ? playing_bit : 0) | uint64_t{play_tag} << 32 | pair << 16 |
                    static_cast<uint16_t>(play_count),
                std::memory_order_release);
}
} // namespace

PlayState &PlayState::operator=(int16_t value) {
    next_start.store(0, std::memory_order_seq_cst);
    store(value);
    song_tag = 0;
    return *this;
}

void PlayState::store(int16_t value) {
    value_.store(value, std::memory_order_seq_cst);
    pc::cpu::wake_interrupts(false); // a resting tick source takes it up
    pc::cpu::wait_interrupt_done();
}

void start_song(bool loop) {
    if (++last_tag == 0) last_tag = 1;
    next_start.store(last_tag | (loop ? loop_flag : 0), std::memory_order_seq_cst);
    play_state.store(start_requested);
    song_tag = last_tag;
}

SongPosition song_position() {
    uint64_t word = heard.load(std::memory_order_acquire);
    SongPosition p;
    if (song_tag == 0) return p;
    p.pending = (next_start.load(std::memory_order_seq_cst) & 0xFFFF) == song_tag;
    if ((word >> 32 & 0xFFFF) != song_tag || !(word & playing_bit)) return p;
    p.playing = true;
    p.pair = static_cast<int32_t>(word >> 16 & 0xFFFF);
    p.ticks_left = static_cast<int16_t>(word & 0xFFFF);
    return p;
}

namespace {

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
bool end_pair(int16_t freq, int16_t count) {
    return freq == end_freq || (freq == 0 && (count == 0 || count == 32000));
}
void take_pair() {
    play_freq = take_word();
    play_count = take_word();
    pair_taken = true;
}
} // namespace

void play_song() {
    int16_t state = play_state;
    if (state == idle) return;
    if (state == start_requested) {
        play_ptr = 0;
        take_pair();
        uint32_t start = next_start.exchange(0, std::memory_order_seq_cst);
        play_tag = static_cast<uint16_t>(start);
        play_loop = (start & loop_flag) != 0;
        play_state.player_store(start_requested, playing);
        state = playing;
    }
    if (state == playing) {
        bool fresh = pair_taken;
        pair_taken = false;
        if (fresh && play_freq == 0 && play_count == 0) {
            silence();
            play_state.player_store(playing, idle);
            publish(false);
            return;
        }
        if (fresh && play_freq == 0 && play_count == 32000) {
            play_state.player_store(playing, idle);
            silence();
            publish(false);
            return;
        }
        if (play_freq == end_freq) {
            silence();
            play_state.player_store(playing, idle);
            publish(false);
            return;
        }
        play_count = static_cast<int16_t>(play_count - 1);
        if (play_count <= 0) {
            silence();
            take_pair();
            // A loop goes on with its first pair in this same tick, so its
            // end joins its start as two pairs join. A stream that is only
            // an end pair is left to end.
            if (play_loop && end_pair(play_freq, play_count)) {
                play_ptr = 0;
                take_pair();
            }
        }
        if (play_freq > 5) pc::conio::sound(static_cast<unsigned>(play_freq));
        publish(true);
        return;
    }
    if (state == stop_requested) {
        silence();
        play_state.player_store(stop_requested, idle);
        publish(false);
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
    next_start.store(0);
    heard.store(0);
    play_tag = 0;
    play_loop = false;
    song_tag = 0;
}

} // namespace playback
