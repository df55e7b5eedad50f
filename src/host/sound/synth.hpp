// The PC speaker as heard: channel 2's square wave of 1193182 / divisor Hz
// while the speaker is on, silence while it is off, rendered band-limited at
// any sample rate. Every level change (the speaker turned on or off, and
// every edge of the square) is a band-limited step placed at its exact
// fractional sample: a windowed-sinc step tabulated at sub-sample phases,
// added into a running buffer of differences, which a leaky integrator (the
// DC leak) sums into samples.
//
// Time is PIT clocks, mapped onto samples exactly in integers: from sample
// `base` on, sample n begins at PIT time origin + (n - base) * 1193182 /
// rate (base and origin start at 0, and move only when the timeline jumps
// or stands still). The same changes rendered in any split of render()
// calls give the same samples, bit for bit; so do live playback and the
// offline render.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

class Synth {
  public:
    static constexpr int kernel_width = 48;        // samples a step is spread over
    static constexpr int delay = kernel_width / 2; // a change sounds this many samples late
    static constexpr size_t max_frames = 4096;     // the most one render() makes
    static constexpr double amplitude = 0.2;       // of full scale: the square is +-this
    static constexpr double leak_hz = 5.0;         // the DC leak's corner

    explicit Synth(uint32_t rate);

    uint32_t rate() const { return rate_; }
    // Samples rendered so far.
    uint64_t samples() const { return rendered_; }
    // The PIT time sample n begins at (rounded down to a whole clock).
    uint64_t clocks_at(uint64_t n) const;
    // Every sample still to come begins `clocks` later than it did: the
    // timeline jumps ahead (time the machine did not run); a tone that
    // sounds goes on without a break.
    void skip(uint64_t clocks);
    // The timeline stands still for the next `samples` samples (a tone that
    // sounds goes on), and every later one begins that much later.
    void hold(uint64_t samples);

    // The speaker now sounds 1193182 / divisor Hz (0: off). Changes come in
    // time order and none after the end of the next render(). A change
    // earlier than one already taken is history and is dropped; one that
    // comes too late for its time sounds as soon as it still can. A tone
    // above the Nyquist limit is silent; a change to what already sounds
    // changes nothing.
    void speaker_changed(uint64_t clocks, uint32_t divisor);

    // The next `frames` samples (at most max_frames), 16-bit.
    void render(int16_t *out, size_t frames);

    // True while the timeline stands still (see hold).
    bool holding() const { return rendered_ < base_; }
    // What sounds (0 when silent).
    uint32_t divisor() const { return divisor_; }

  private:
    // A time as a sample position: sample n plus r / (2 * 1193182) of one.
    struct Pos {
        uint64_t n = 0;
        uint64_t r = 0;
        bool operator<(const Pos &o) const { return n != o.n ? n < o.n : r < o.r; }
    };
    Pos position(uint64_t clocks) const;
    void advance(Pos &p) const;
    void edges_before(Pos limit);
    void add_step(Pos at, float delta);

    uint32_t rate_;
    uint64_t origin_ = 0; // PIT time of sample base_
    uint64_t base_ = 0;
    uint64_t rendered_ = 0;
    double leak_;
    double phase_scale_;
    double y_ = 0; // the integrator

    uint32_t divisor_ = 0; // sounding now; 0 when silent
    float level_ = 0;      // the square's level now: 0, +amplitude or -amplitude
    Pos next_edge_;
    uint64_t half_n_ = 0, half_r_ = 0; // half a period as a sample step
    Pos horizon_;                      // every step before this is in the buffer
    uint64_t last_change_ = 0;         // PIT time of the latest change taken

    // Differences for the samples from `rendered_` on.
    static constexpr size_t buffer_size = max_frames + kernel_width + 8;
    float diff_[buffer_size] = {};
    size_t high_ = 0; // entries of diff_ in use
};

} // namespace host
