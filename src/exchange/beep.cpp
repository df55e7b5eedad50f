// beep(1): -f Hz and -l milliseconds for a tone, -D milliseconds of delay
// after it, -n before the next. beep takes pitches below 20000 Hz only.
#include "exchange/timeline.hpp"

#include <cstdio>

namespace exchange {

namespace {
constexpr int32_t highest_beep = 19999;
}

Exported export_beep(const std::vector<files::Pair> &pairs) {
    std::vector<MsTone> course = in_milliseconds(timeline(pairs));
    if (course.empty()) return {false, "", "the song holds no notes"};
    for (const MsTone &t : course)
        if (t.freq > highest_beep)
            return {false, "", std::to_string(t.freq) + " Hz is higher than beep plays"};
    std::string line;
    size_t i = 0;
    if (course[0].freq == 0) {
        char sleep[48];
        std::snprintf(sleep, sizeof sleep, "sleep %lld.%03lld; ",
                      static_cast<long long>(course[0].ms / 1000),
                      static_cast<long long>(course[0].ms % 1000));
        line += sleep;
        i = 1;
    }
    line += "beep";
    for (bool first = true; i < course.size(); ++i, first = false) {
        if (!first) line += " -n";
        line += " -f " + std::to_string(course[i].freq) + " -l " + std::to_string(course[i].ms);
        if (i + 1 < course.size() && course[i + 1].freq == 0) {
            line += " -D " + std::to_string(course[i + 1].ms);
            ++i;
        }
    }
    line += "\n";
    return {true, line, ""};
}

} // namespace exchange
