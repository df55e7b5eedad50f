// The background player: the fast clock's callback, sounding the note
// stream in file_mem on the speaker tick by tick; and the attention sound.
#pragma once

#include <atomic>
#include <cstdint>

namespace playback {

// The control word shared with the player: 0 idle, 1 start requested,
// 2 playing, 3 stop requested. The program stores 1 and 3, the player 2 and
// 0. A store from the program returns only once no tick is part-way through
// reading file_mem, so after `play_state = 3` the buffer may be rewritten at
// once. The player stores only over the value it acted on, so a request the
// program makes during a tick is never overwritten: it is taken up on the
// next tick.
class PlayState {
  public:
    // The program's store. A song started with start_song stops being the
    // one the program follows at any later store.
    PlayState &operator=(int16_t value);
    bool player_store(int16_t seen, int16_t value) {
        return value_.compare_exchange_strong(seen, value, std::memory_order_seq_cst);
    }
    operator int16_t() const { return value_.load(std::memory_order_seq_cst); }
    // The program's store itself, leaving start_song's tag as it is.
    void store(int16_t value);

  private:
    std::atomic<int16_t> value_{0};
};

enum : int16_t { idle = 0, start_requested = 1, playing = 2, stop_requested = 3 };

extern PlayState play_state;
extern int32_t play_ptr; // next word of the stream, as a word index into file_mem
extern int16_t play_freq;
extern int16_t play_count;

void play_song();  // every fast tick
void alert_user(); // the two-tone signal, in the background

// A start request for a stream the compiler has just written, whose pairs
// it has mapped to grid columns: while it plays the player publishes where
// it is, and the program can follow it. With `loop` the player starts the
// stream over from its first pair in the tick that meets the end pair, until
// the program stores again.
void start_song(bool loop);

// Where the song last started with start_song is: the pair being sounded (an
// index into the stream) and the ticks left in it. Not `playing` once the
// player has met the end pair or taken up a stop, or once the program has
// stored anything into play_state since the start.
struct SongPosition {
    bool playing = false;
    bool pending = false; // started, not yet taken up by the player
    int32_t pair = 0;
    int16_t ticks_left = 0;
};
SongPosition song_position();

void reset_player_state();

} // namespace playback
