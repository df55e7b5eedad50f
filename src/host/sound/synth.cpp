#include "host/sound/synth.hpp"

#include "host/sound/synth_kernel.hpp"

#include "pc/host.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace host {
namespace {

// Sample positions carry their fraction in units of 1 / (2 * 1193182) of a
// sample, so that half a period (divisor / 2 PIT clocks, odd divisors too)
// advances by a whole number of units.
constexpr uint64_t units = 2 * pc::pit_hz;

using synth_kernel::Kernel;
using synth_kernel::phases;
using synth_kernel::taps;

const Kernel &kernel() {
    return synth_kernel::table;
}

} // namespace

Synth::Synth(uint32_t rate)
    : rate_(rate), leak_(std::exp(-2 * M_PI * leak_hz / rate)),
      phase_scale_(static_cast<double>(phases) / static_cast<double>(units)) {}

uint64_t Synth::clocks_at(uint64_t n) const {
    if (n <= base_) return origin_;
    return origin_ +
           static_cast<uint64_t>(static_cast<unsigned __int128>(n - base_) * pc::pit_hz / rate_);
}

void Synth::skip(uint64_t clocks) {
    origin_ += clocks;
}

void Synth::hold(uint64_t samples) {
    // Re-based on the next whole clock, so that the mapping stays in integers
    // (the timeline moves on by less than a clock for it).
    uint64_t now = origin_;
    if (rendered_ > base_) {
        unsigned __int128 u = static_cast<unsigned __int128>(rendered_ - base_) * pc::pit_hz;
        now += static_cast<uint64_t>((u + rate_ - 1) / rate_);
    }
    origin_ = now;
    base_ = rendered_ + samples;
}

Synth::Pos Synth::position(uint64_t clocks) const {
    if (clocks <= origin_) return {base_, 0};
    unsigned __int128 u = static_cast<unsigned __int128>(clocks - origin_) * 2 * rate_;
    return {base_ + static_cast<uint64_t>(u / units), static_cast<uint64_t>(u % units)};
}

void Synth::advance(Pos &p) const {
    p.n += half_n_;
    p.r += half_r_;
    if (p.r >= units) {
        p.r -= units;
        ++p.n;
    }
}

void Synth::add_step(Pos at, float delta) {
    const Kernel &k = kernel();
    size_t i = static_cast<size_t>(at.n + 1 - rendered_);
    double x = static_cast<double>(at.r) * phase_scale_;
    int p = static_cast<int>(x);
    float t = static_cast<float>(x - p);
    float d0 = delta, d1 = delta * t;
    float *out = diff_ + i;
    const float *a = k.tap[p], *b = k.slope[p];
#if defined(__SSE2__)
    // Four taps at a time, over the padded row: the padding taps are zero
    // and add nothing (the buffer has room for them). Each lane computes
    // what the plain loop does, in the same order.
    static_assert(synth_kernel::taps_padded % 4 == 0);
    static_assert(buffer_size >= max_frames + 1 + synth_kernel::taps_padded);
    const __m128 v0 = _mm_set1_ps(d0), v1 = _mm_set1_ps(d1);
    for (int j = 0; j < synth_kernel::taps_padded; j += 4) {
        __m128 sum =
            _mm_add_ps(_mm_mul_ps(v0, _mm_loadu_ps(a + j)), _mm_mul_ps(v1, _mm_loadu_ps(b + j)));
        _mm_storeu_ps(out + j, _mm_add_ps(_mm_loadu_ps(out + j), sum));
    }
#else
    for (int j = 0; j < taps; ++j) out[j] += d0 * a[j] + d1 * b[j];
#endif
    high_ = std::max(high_, i + taps);
}

void Synth::edges_before(Pos limit) {
    while (divisor_ != 0 && next_edge_ < limit) {
        add_step(next_edge_, -2 * level_);
        level_ = -level_;
        advance(next_edge_);
    }
}

void Synth::speaker_changed(uint64_t clocks, uint32_t divisor) {
    if (clocks < last_change_) return;
    last_change_ = clocks;
    // Silent unless the tone lies below the Nyquist limit: 1193182 / divisor
    // < rate / 2.
    uint32_t audible = static_cast<uint64_t>(divisor) * rate_ > units ? divisor : 0;
    if (audible == divisor_) return;
    Pos at = position(clocks);
    if (at < horizon_) at = horizon_;
    Pos latest{rendered_ + max_frames, 0};
    if (latest < at) at = latest;
    edges_before(at);
    horizon_ = at;
    float target = audible ? static_cast<float>(amplitude) : 0.0f;
    if (target != level_) add_step(at, target - level_);
    level_ = target;
    divisor_ = audible;
    if (audible) {
        // The square starts high and turns every divisor / 2 clocks.
        uint64_t step = static_cast<uint64_t>(audible) * rate_;
        half_n_ = step / units;
        half_r_ = step % units;
        next_edge_ = at;
        advance(next_edge_);
    }
}

namespace {
// Rounded to the nearest (even on a tie), as lrint does in the default
// rounding mode, and clamped; without the library call where the processor
// has the instruction.
inline int16_t to_sample(double v) {
#if defined(__SSE2__)
    // Clamped as std::clamp does for any number (v is never NaN), branch-free.
    __m128d x = _mm_min_sd(_mm_max_sd(_mm_set_sd(v), _mm_set_sd(-32768.0)), _mm_set_sd(32767.0));
    return static_cast<int16_t>(_mm_cvtsd_si32(x));
#else
    return static_cast<int16_t>(std::clamp(std::lrint(v), -32768L, 32767L));
#endif
}
} // namespace

void Synth::render(int16_t *out, size_t frames) {
    frames = std::min(frames, max_frames);
    Pos end{rendered_ + frames, 0};
    edges_before(end);
    if (horizon_ < end) horizon_ = end;
    for (size_t i = 0; i < frames; ++i) {
        y_ = y_ * leak_ + diff_[i];
        out[i] = to_sample(y_ * 32767.0);
    }
    // Keep the differences of the samples still to come.
    size_t keep = high_ > frames ? high_ - frames : 0;
    std::memmove(diff_, diff_ + frames, keep * sizeof(float));
    std::memset(diff_ + keep, 0, (high_ - keep) * sizeof(float));
    high_ = keep;
    rendered_ += frames;
}

} // namespace host
