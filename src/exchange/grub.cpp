// GRUB's play command: a tempo in beats a minute, then pitch and beats
// pairs, pitch 0 a rest. GRUB reads pitches and beats as 16-bit words
// (pitch 65535 ends the tune), sets the speaker to the pitch held within 20
// to 20000 Hz, and waits while its millisecond counter is at or below
// now + 60000 x beats / tempo: a note asked for b beats at tempo 60000
// lasts b + 1 ms. So a tone of d ms is asked for as d - 1 beats. The
// counter is somewhere within its millisecond when the tune starts, and
// the first note loses that part: every boundary goes half a millisecond
// later than the timeline's, so that each lands within 1 ms of it wherever
// GRUB starts.
#include "exchange/timeline.hpp"

namespace exchange {

namespace {
constexpr int64_t longest_piece = 65535; // ms; asked as 65534 beats
constexpr int32_t lowest_grub = 20, highest_grub = 20000;
} // namespace

Exported export_grub(const std::vector<playback::Pair> &pairs) {
    std::vector<Tone> tones = timeline(pairs);
    for (const Tone &t : tones)
        if (t.freq != 0 && (t.freq < lowest_grub || t.freq > highest_grub))
            return {false, "",
                    std::to_string(t.freq) + " Hz at " + seconds_text(t.start) +
                        " is outside GRUB's 20 to 20000 Hz"};
    std::vector<MsTone> course = in_milliseconds(tones, 0.5);
    if (course.empty()) return {false, "", "the song holds no notes"};
    std::string line = "GRUB_INIT_TUNE=\"60000";
    for (const MsTone &t : course)
        // A tone or rest longer than GRUB counts goes out in pieces, which
        // GRUB plays without a break.
        for (int64_t left = t.ms; left > 0; left -= longest_piece) {
            int64_t piece = left < longest_piece ? left : longest_piece;
            line += " " + std::to_string(t.freq) + " " + std::to_string(piece - 1);
        }
    line += "\"\n";
    return {true, line, ""};
}

} // namespace exchange
