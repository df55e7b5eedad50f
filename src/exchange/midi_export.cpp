// The Standard MIDI File export: format 0, one track, channel 1, the square
// lead. Each tone is the nearest key, bent to the tone's own pitch before it
// starts.
#include "exchange/midi.hpp"
#include "exchange/timeline.hpp"

#include <cmath>
#include <cstdio>

namespace exchange {

namespace midi {
double key_of(double hz) {
    return 69 + 12 * std::log2(hz / 440);
}
double hz_of(double key) {
    return 440 * std::exp2((key - 69) / 12);
}
} // namespace midi

namespace {

constexpr int velocity = 100;

struct Track {
    std::string bytes;
    int64_t last = 0; // the tick of the last event written

    void number(uint32_t v) { // a variable-length quantity
        char b[5];
        int n = 0;
        b[n++] = static_cast<char>(v & 0x7F);
        while (v >>= 7) b[n++] = static_cast<char>(0x80 | (v & 0x7F));
        while (n) bytes += b[--n];
    }
    void event(int64_t at, std::initializer_list<int> data) {
        number(static_cast<uint32_t>(at - last));
        last = at;
        for (int d : data) bytes += static_cast<char>(d);
    }
    void meta(int64_t at, int type, const std::string &data) {
        event(at, {0xFF, type});
        number(static_cast<uint32_t>(data.size()));
        bytes += data;
    }
};

void put_be(std::string &out, uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

} // namespace

Exported export_midi(const std::vector<playback::Pair> &pairs, const std::string &name) {
    std::vector<Tone> tones = timeline(pairs);
    // A delta time holds 28 bits.
    if (!tones.empty() && tones.back().start + tones.back().ticks > 0x0FFFFFFF)
        return {false, "", "the song is longer than MIDI counts"};
    Track t;
    t.meta(0, 0x03, name);
    std::string tempo;
    put_be(tempo, midi::tempo_us, 3);
    t.meta(0, 0x51, tempo);
    // RPN 0, the bend range: two semitones, no cents; then no RPN.
    const int controls[][2] = {{101, 0}, {100, 0},   {6, midi::bend_semitones},
                               {38, 0},  {101, 127}, {100, 127}};
    for (const auto &c : controls) t.event(0, {0xB0, c[0], c[1]});
    t.event(0, {0xC0, midi::square_lead});
    int bend = -1;
    for (const Tone &tone : tones) {
        if (tone.freq == 0) continue;
        double exact = midi::key_of(tone.freq);
        int key = static_cast<int>(std::lround(exact));
        if (key < 0) key = 0;
        if (key > 127) key = 127;
        double off = exact - key; // semitones
        int value = 8192 + static_cast<int>(std::lround(off / midi::bend_semitones * 8192));
        if (value < 0 || value > 16383) {
            char why[96];
            std::snprintf(why, sizeof why, "%d Hz at %s is %s than MIDI plays", tone.freq,
                          seconds_text(tone.start).c_str(), off < 0 ? "lower" : "higher");
            return {false, "", why};
        }
        if (value != bend) {
            t.event(tone.start, {0xE0, value & 0x7F, value >> 7});
            bend = value;
        }
        t.event(tone.start, {0x90, key, velocity});
        t.event(tone.start + tone.ticks, {0x80, key, 0x40});
    }
    t.meta(t.last, 0x2F, "");

    std::string file = "MThd";
    put_be(file, 6, 4);
    put_be(file, 0, 2); // format 0
    put_be(file, 1, 2); // one track
    put_be(file, midi::division, 2);
    file += "MTrk";
    put_be(file, static_cast<uint32_t>(t.bytes.size()), 4);
    file += t.bytes;
    return {true, file, ""};
}

} // namespace exchange
