// The speaker heard live from an audio device whose sample clock is the
// timer. Each buffer the device asks for first raises the timer interrupts
// that fall in it, in order (their handlers' speaker changes carry their PIT
// time and go straight to the synthesiser), then renders it. The program's
// own speaker changes, from its own thread, come through a lock-free queue
// and sound at their time among the handlers' changes.
//
// The sample clock runs a fixed lag behind the wall clock the program's
// changes are stamped with: a buffer asked for at wall time W ends at about
// PIT time W - lag. So the program's changes lie ahead of what has been
// rendered and land on their exact sample; and a handler that takes up a
// request one buffer after the program stored it still runs at a PIT time
// before the request (pc::speaker then keeps the program's later changes
// standing). When the device has stood still for a while, the time it
// missed is skipped rather than replayed; when its clock runs fast against
// the wall clock, the timeline stands still now and then for a few samples
// to keep the lag. The program never waits for this side: it runs on the
// wall clock.
#pragma once

#include "host/sound/synth.hpp"
#include "host/spsc_queue.hpp"
#include "pc/speaker.hpp"

#include <atomic>
#include <cstdint>
#include <functional>

namespace host {

class LiveSpeaker final : public pc::speaker::Sink {
  public:
    // rate: the device's sample rate; buffer_frames: what it asks for at a
    // time; now_ns: the wall clock the program's host keeps.
    LiveSpeaker(uint32_t rate, uint32_t buffer_frames, std::function<uint64_t()> now_ns);

    // The audio thread: the next `frames` samples.
    void fill(int16_t *out, size_t frames);
    // Any thread, also a signal handler: quiet from the next buffer on,
    // until the speaker next changes.
    void silence();
    // Any thread: once the program's queued changes have been taken, what
    // the speaker does now sounds (changes were made before this was the
    // sink, or were lost).
    void speaker_stands() { lost_.store(true, std::memory_order_relaxed); }

    // pc::speaker::Sink: on the audio thread (a handler) or the program's.
    void speaker_changed(uint64_t clocks, uint32_t divisor) override;

    uint64_t lag_clocks() const { return lag_; }
    // How long the device may stand still before its time is skipped.
    uint64_t stall_clocks() const { return stall_; }

  private:
    struct Change {
        uint64_t clocks;
        uint32_t divisor;
    };
    void fill_chunk(int16_t *out, size_t frames);
    void take_program_changes(uint64_t until);

    Synth synth_;
    std::function<uint64_t()> now_ns_;
    uint64_t lag_, stall_;
    bool started_ = false;
    uint64_t last_wall_ = 0;
    SpscQueue<Change, 1024> from_program_;
    std::atomic<bool> lost_{false};    // the queue overflowed
    std::atomic<bool> silence_{false}; // asked for by silence()
};

} // namespace host
