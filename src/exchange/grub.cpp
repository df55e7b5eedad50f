// GRUB's play command: a tempo in beats a minute, then pitch and beats
// pairs, pitch 0 a rest. GRUB reads both as 16-bit numbers and times a
// note as 60000 x beats / tempo milliseconds, so at tempo 60000 a beat is
// exactly one millisecond.
#include "exchange/timeline.hpp"

namespace exchange {

namespace {
constexpr int64_t longest_beats = 65535;
}

Exported export_grub(const std::vector<files::Pair> &pairs) {
    std::vector<MsTone> course = in_milliseconds(timeline(pairs));
    if (course.empty()) return {false, "", "the song holds no notes"};
    std::string line = "GRUB_INIT_TUNE=\"60000";
    for (const MsTone &t : course)
        // A tone or rest longer than GRUB counts goes out in pieces, which
        // GRUB plays without a break.
        for (int64_t left = t.ms; left > 0; left -= longest_beats)
            line += " " + std::to_string(t.freq) + " " +
                    std::to_string(left < longest_beats ? left : longest_beats);
    line += "\"\n";
    return {true, line, ""};
}

} // namespace exchange
