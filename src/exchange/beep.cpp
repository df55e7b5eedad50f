// beep(1): -f Hz and -l milliseconds for a tone, -D milliseconds of delay
// after it, -n before the next. beep takes pitches up to 20000 Hz and
// lengths and delays up to 300000 ms, and refuses the whole line otherwise.
#include "exchange/timeline.hpp"

#include <cstdio>

namespace exchange {

namespace {
constexpr int32_t highest_beep = 19999;
constexpr int64_t longest_beep = 300000; // ms, for -l and -D alike

std::string sleep_for(int64_t ms) {
    char sleep[48];
    std::snprintf(sleep, sizeof sleep, "sleep %lld.%03lld; ", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000));
    return sleep;
}
} // namespace

Exported export_beep(const std::vector<playback::Pair> &pairs) {
    std::vector<Tone> tones = timeline(pairs);
    for (const Tone &t : tones)
        if (t.freq > highest_beep)
            return {false, "",
                    std::to_string(t.freq) + " Hz at " + seconds_text(t.start) +
                        " is higher than beep plays"};
    std::vector<MsTone> course = in_milliseconds(tones);
    if (course.empty()) return {false, "", "the song holds no notes"};
    std::string line;
    bool in_beep = false; // a beep command is open and holds a tone
    for (const MsTone &t : course) {
        if (t.freq == 0) {
            // After a tone, as its delay; a rest that beep would refuse, or
            // one before any tone, as a sleep between commands.
            if (in_beep && t.ms <= longest_beep) {
                line += " -D " + std::to_string(t.ms);
            } else {
                if (in_beep) line += "; ";
                line += sleep_for(t.ms);
                in_beep = false;
            }
            continue;
        }
        for (int64_t left = t.ms; left > 0; left -= longest_beep) {
            line += in_beep ? " -n" : "beep";
            in_beep = true;
            int64_t piece = left < longest_beep ? left : longest_beep;
            line += " -f " + std::to_string(t.freq) + " -l " + std::to_string(piece);
        }
    }
    line += "\n";
    return {true, line, ""};
}

} // namespace exchange
