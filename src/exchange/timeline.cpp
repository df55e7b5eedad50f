#include "exchange/timeline.hpp"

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
    if (!tones.empty() && tones.back().freq == 0) tones.pop_back();
    return tones;
}

std::vector<MsTone> in_milliseconds(const std::vector<Tone> &tones) {
    std::vector<MsTone> out;
    for (const Tone &t : tones) {
        int64_t ms = tick_ms(t.start + t.ticks) - tick_ms(t.start);
        if (ms == 0) continue;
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
