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
    PlayState &operator=(int16_t value); // the program's store
    bool player_store(int16_t seen, int16_t value) {
        return value_.compare_exchange_strong(seen, value, std::memory_order_seq_cst);
    }
    operator int16_t() const { return value_.load(std::memory_order_seq_cst); }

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

void reset_player_state();

} // namespace playback
