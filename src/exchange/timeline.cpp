/*
 * Lays note pairs end to end as tones with absolute starts, then turns those into milliseconds and
 * message text.
 */
#include "exchange/timeline.hpp"

#include <cmath>
#include <cstdio>

namespace exchange {

std::vector<Tone> timeline(const std::vector<playback::Pair> &pairs) {
    std::vector<Tone> tones;
    int64_t at = 0;
    for (playback::Pair p : pairs) {
        if (p.freq == playback::end_freq) break;
        if (p.freq == 0 && (p.ticks == 0 || p.ticks == 32000)) break;
        int32_t freq = p.freq > 5 ? p.freq : 0;
        int64_t ticks = p.ticks > 0 ? p.ticks : 1;
        if (!tones.empty() && tones.back().freq == freq)
            tones.back().ticks += ticks;
        else
            tones.push_back({freq, at, ticks});
        at += ticks;
    }
    // One pop is enough, since neighbouring rests were already merged.
    if (!tones.empty() && tones.back().freq == 0) tones.pop_back();
    return tones;
}

std::vector<MsTone> in_milliseconds(const std::vector<Tone> &tones, double later) {
    auto at = [later](int64_t t) -> int64_t {
        // The start stays put, so the first tone takes up the whole of `later`.
        if (t == 0) return 0;
        return static_cast<int64_t>(
            std::floor(tick_seconds(static_cast<double>(t)) * 1000 + later + 0.5));
    };
    std::vector<MsTone> out;
    for (const Tone &t : tones) {
        // The difference of two rounded ends, not a rounded length: three tones of 15 ticks (1.496
        // ms) give 1, 2 and 1 ms.
        int64_t ms = at(t.start + t.ticks) - at(t.start);
        if (ms == 0) continue;
        // Leaving out a tone can bring two of the same pitch together.
        if (!out.empty() && out.back().freq == t.freq)
            out.back().ms += ms;
        else
            out.push_back({t.freq, ms});
    }
    while (!out.empty() && out.back().freq == 0) out.pop_back();
    return out;
}

std::string seconds_text(int64_t ticks) {
    int64_t ms = tick_ms(ticks);
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld s", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000));
    return text;
}

} // namespace exchange
