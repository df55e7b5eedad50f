#include "host/sound/live_speaker.hpp"

#include "pc/cpu.hpp"
#include "pc/host.hpp"
#include "pc/pit.hpp"

#include <algorithm>

namespace host {
namespace {
constexpr uint64_t ms_clocks(uint64_t ms) {
    return pc::pit_hz * ms / 1000;
}
} // namespace

LiveSpeaker::LiveSpeaker(uint32_t rate, uint32_t buffer_frames, std::function<uint64_t()> now_ns)
    : synth_(rate), now_ns_(std::move(now_ns)) {
    // One buffer for the gap between two requests, two for a device that
    // asks for a few at once when it starts, and some scheduling slack.
    uint64_t buffer = static_cast<uint64_t>(buffer_frames) * pc::pit_hz / rate;
    lag_ = 3 * buffer + ms_clocks(10);
    stall_ = std::max<uint64_t>(ms_clocks(200), 4 * buffer);
}

void LiveSpeaker::speaker_changed(uint64_t clocks, uint32_t divisor) {
    if (pc::cpu::in_interrupt()) {
        // A handler on the audio thread: its change comes after every
        // change of the program's that is due before it.
        take_program_changes(clocks);
        synth_.speaker_changed(clocks, divisor);
        return;
    }
    if (!from_program_.push({clocks, divisor})) lost_.store(true, std::memory_order_relaxed);
}

void LiveSpeaker::silence() {
    silence_.store(true, std::memory_order_relaxed);
}

void LiveSpeaker::take_program_changes(uint64_t until) {
    while (const Change *c = from_program_.front()) {
        if (c->clocks > until) break;
        synth_.speaker_changed(c->clocks, c->divisor);
        from_program_.pop();
    }
}

void LiveSpeaker::fill(int16_t *out, size_t frames) {
    while (frames > 0) {
        size_t n = std::min(frames, Synth::max_frames);
        fill_chunk(out, n);
        out += n;
        frames -= n;
    }
}

void LiveSpeaker::fill_chunk(int16_t *out, size_t frames) {
    uint64_t wall = pc::ns_to_clocks(now_ns_());
    uint64_t start = synth_.clocks_at(synth_.samples());
    if (!started_) {
        // The first buffer starts `lag` before now: interrupts due before it
        // are not replayed, and a machine younger than the lag begins with
        // silence.
        started_ = true;
        if (wall >= start + lag_)
            synth_.skip(wall - lag_ - start);
        else
            synth_.hold((start + lag_ - wall) * synth_.rate() / pc::pit_hz + 1);
        pc::pit::skip_until(synth_.clocks_at(synth_.samples()));
    } else if (!synth_.holding()) {
        if (wall > start + lag_ + stall_) {
            // The device stood still: skip to where it should be.
            synth_.skip(wall - lag_ - start);
            pc::pit::skip_until(synth_.clocks_at(synth_.samples()));
        } else if (wall > last_wall_ && start + lag_ / 2 > wall) {
            // The device's clock runs fast against the wall clock and has
            // eaten up half the lag: let the timeline stand still a little.
            synth_.hold(frames / 16);
        }
    }
    last_wall_ = wall;
    if (silence_.exchange(false, std::memory_order_relaxed))
        synth_.speaker_changed(synth_.clocks_at(synth_.samples()), 0);

    uint64_t end = synth_.clocks_at(synth_.samples() + frames);
    pc::pit::run_until(end);
    take_program_changes(end);
    // Changes were lost while the queue was full: once it has drained, what
    // the speaker does now stands.
    if (!from_program_.front() && lost_.exchange(false, std::memory_order_relaxed))
        synth_.speaker_changed(end, pc::speaker::current_divisor());
    synth_.render(out, frames);
}

} // namespace host
