// The synth's step kernel (see synth.cpp): how it is made, and the table
// made from it once, when the program is built (tools/synth_kernel_table.cpp
// writes it), so that no start of the program pays for it.
#pragma once

#include "host/sound/synth.hpp"

#include <cmath>
#include <vector>

namespace host::synth_kernel {

// The step kernel: a Kaiser-windowed sinc impulse with its cutoff a little
// below the Nyquist limit, integrated into a step that rises from 0 to 1
// over kernel_width samples, tabulated at `phases` sub-sample offsets (and
// read between them by linear interpolation). Tap k of phase p is what the
// step adds to the difference of sample k + 1 after the change, for a change
// p / phases of a sample after a whole sample; the taps of a phase sum to 1.
constexpr int phases = 256;
constexpr int taps = Synth::kernel_width + 1;
constexpr int taps_padded = 52;
constexpr double cutoff = 0.44; // of the sample rate
constexpr double kaiser_beta = 9.0;

struct Kernel {
    float tap[phases + 1][taps_padded] = {};
    float slope[phases + 1][taps_padded] = {}; // to the next phase
};

inline double bessel_i0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 60; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

inline Kernel make_kernel() {
    constexpr double half = Synth::kernel_width / 2.0;
    const double norm = bessel_i0(kaiser_beta);
    auto impulse = [&](double t) {
        double u = t / half;
        if (u <= -1 || u >= 1) return 0.0;
        double x = 2 * cutoff * t;
        double sinc = x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
        return 2 * cutoff * sinc * bessel_i0(kaiser_beta * std::sqrt(1 - u * u)) / norm;
    };
    // The step at every 1/phases of a sample, by Simpson's rule.
    const int points = Synth::kernel_width * phases;
    std::vector<double> step(points + 1, 0.0);
    constexpr int panels = 8;
    const double h = 1.0 / phases / panels;
    double sum = 0;
    for (int j = 0; j < points; ++j) {
        double a = -half + static_cast<double>(j) / phases;
        double area = 0;
        for (int q = 0; q < panels; ++q) {
            double x0 = a + q * h;
            area += h / 6 * (impulse(x0) + 4 * impulse(x0 + h / 2) + impulse(x0 + h));
        }
        sum += area;
        step[j + 1] = sum;
    }
    for (double &v : step) v /= sum;
    auto step_at = [&](int j) { return j <= 0 ? 0.0 : j >= points ? 1.0 : step[j]; };

    Kernel k;
    for (int p = 0; p <= phases; ++p)
        for (int i = 0; i < taps; ++i)
            k.tap[p][i] =
                static_cast<float>(step_at((i + 1) * phases - p) - step_at(i * phases - p));
    for (int p = 0; p < phases; ++p)
        for (int i = 0; i < taps; ++i) k.slope[p][i] = k.tap[p + 1][i] - k.tap[p][i];
    return k;
}

// The table, as the build made it.
extern const Kernel table;

} // namespace host::synth_kernel
