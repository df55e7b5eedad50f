/*
 * Turns MIDI bytes into a list of timed notes and hands it to make_song. Each track chunk gets a
 * cursor that decodes one event at a time, and a queue picks the earliest event among the cursors,
 * so tempo changes in one track time the notes of the others. Channel state (bend, bend range,
 * open notes) is built up in that merged order, which is why events must not be handled track by
 * track. Malformed input throws a Failure from any depth, and import_midi turns it into an error
 * result.
 */
#include "exchange/midi_import.hpp"

#include "exchange/midi.hpp"
#include "exchange/timeline.hpp"
#include "song/pitch.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <queue>

namespace exchange {

namespace {

constexpr int drum_channel = 9;       // channel 10 as musicians count
constexpr double retune_limit = 0.25; // semitones: 25 cents
constexpr int lowest_key = 12;        // C 16 Hz, the first pitch of octave 1
constexpr int highest_key = 108;      // C 4186 Hz, the last of octave 8

// The text has no subject ("is cut short"), so it reads on from whatever the message names first.
struct Failure {
    std::string why;
};

// Reads big-endian numbers and variable-length quantities, refusing to go
// past the end it was given.
struct Reader {
    const std::vector<uint8_t> &b;
    // `at` never passes `end`; skip relies on that when it subtracts them.
    size_t at, end;

    uint8_t byte() {
        if (at >= end) throw Failure{"is cut short"};
        return b[at++];
    }
    uint32_t be(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = v << 8 | byte();
        return v;
    }
    // Seven bits a byte, highest first, the top bit set on all but the last: 0x81 0x48 gives 1 *
    // 128 + 72 = 200. A fourth byte with its top bit still set is refused.
    uint32_t number() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t c = byte();
            v = v << 7 | (c & 0x7F);
            if (!(c & 0x80)) return v;
        }
        throw Failure{"holds a number longer than MIDI allows"};
    }
    void skip(uint32_t n) {
        // Compared with what is left rather than by adding to `at`, so a huge length cannot wrap
        // round.
        if (n > end - at) throw Failure{"is cut short"};
        at += n;
    }
};

// One track being read: its next event, decoded, with its absolute tick.
struct Cursor {
    Reader r;
    int track;
    uint64_t tick = 0;
    // 0 until the track's first channel message, so data bytes before it are refused.
    uint8_t running = 0;
    bool done = false;
    uint8_t status = 0; // the event's: a channel message, or 0xFF for a tempo
    uint8_t a = 0, b = 0;
    uint32_t tempo = 0;

    // Reads on to the next event that matters here (channel messages and
    // tempos); done at the track's end.
    void next() {
        while (r.at < r.end) {
            // Added for events that are passed over too, since their delta times count toward the
            // next one.
            tick += r.number();
            size_t at = r.at;
            uint8_t s = r.byte();
            if (s < 0x80) {
                // Running status carries over meta and system exclusive
                // events, as real files expect.
                if (!running)
                    throw Failure{"holds data where an event should start (track " +
                                  std::to_string(track + 1) + ", byte " + std::to_string(at) + ")"};
                // This byte was already data, so it is put back to be read as the event's first
                // data byte.
                --r.at;
                s = running;
            }
            if (s == 0xFF) {
                uint8_t type = r.byte();
                uint32_t length = r.number();
                // Kept before the skip, whose check proves the tempo's three bytes are there
                // before they are read.
                size_t data = r.at;
                r.skip(length);
                if (type == 0x2F) break; // the end of the track
                if (type == 0x51 && length == 3) {
                    tempo =
                        static_cast<uint32_t>(r.b[data] << 16 | r.b[data + 1] << 8 | r.b[data + 2]);
                    // A tempo of 0 would stop the clock; it is passed over and the tempo before it
                    // stays in force.
                    if (tempo == 0) continue;
                    status = 0xFF;
                    return;
                }
            } else if (s == 0xF0 || s == 0xF7) {
                r.skip(r.number());
            } else if (s > 0xF0) {
                char why[96];
                std::snprintf(why, sizeof why,
                              "holds an event a MIDI file cannot hold (0x%02X, track %d, byte "
                              "%zu)",
                              s, track + 1, at);
                throw Failure{why};
            } else {
                running = s;
                status = s;
                // The mask keeps the key within 0 to 127, as the table of sounding notes needs for
                // its index.
                a = r.byte() & 0x7F;
                b = 0;
                int kind = s & 0xF0;
                // Program change and channel pressure carry one data byte; reading two would
                // swallow the next delta time.
                if (kind != 0xC0 && kind != 0xD0) b = r.byte() & 0x7F;
                return;
            }
        }
        done = true;
    }
};

struct Channel {
    int bend = 8192;
    // 127 and 127 select no parameter, so data entry changes nothing until RPN 0 is chosen.
    int rpn_msb = 127, rpn_lsb = 127;
    double range = midi::bend_semitones; // semitones
};

std::string tenths(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

std::string plural(long n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

Imported import_midi(const std::vector<uint8_t> &file, int speed) {
    Imported out;
    try {
        Reader head{file, 0, file.size()};
        // The size is tested first so that a tiny file is called not MIDI rather than cut short.
        if (file.size() < 4 || head.be(4) != 0x4D546864) // MThd
            throw Failure{"is not a MIDI file"};
        uint32_t head_length = head.be(4);
        if (head_length < 6) throw Failure{"is not a MIDI file"};
        // Found from the stated length, so the extra bytes of a longer header are stepped over.
        size_t after_head = head.at + head_length;
        int format = static_cast<int>(head.be(2));
        int tracks = static_cast<int>(head.be(2));
        uint16_t division = static_cast<uint16_t>(head.be(2));
        if (after_head > file.size()) throw Failure{"is cut short"};
        if (format > 1)
            throw Failure{"is a MIDI file of format " + std::to_string(format) +
                          "; only formats 0 and 1 are read"};
        if (division == 0) throw Failure{"is not a MIDI file"};
        // Microseconds of one MIDI tick, until a tempo says otherwise.
        double smpte_us = 0;
        // With the top bit set, ticks divide a second, not a quarter note. The high byte is the
        // negated frame rate: 0xE728 gives 256 - 231 = 25 frames of 40 ticks, so 1000 us a tick.
        if (division & 0x8000) {
            int fps = 256 - (division >> 8);
            int per_frame = division & 0xFF;
            double rate = fps == 29 ? 30000.0 / 1001 : fps;
            if (per_frame == 0 || fps <= 0) throw Failure{"is not a MIDI file"};
            smpte_us = 1e6 / (rate * per_frame);
        }

        // Every track read side by side, event by event in time (a track
        // before the tracks after it at the same tick): nothing is held but
        // the notes.
        std::vector<Cursor> cursors;
        size_t at = after_head;
        // Only track chunks advance `t`. A file with fewer tracks than its header says runs out of
        // bytes here and is refused as cut short.
        for (int t = 0; t < tracks;) {
            Reader chunk{file, at, file.size()};
            uint32_t id = chunk.be(4), length = chunk.be(4);
            if (length > file.size() - chunk.at) throw Failure{"is cut short"};
            if (id == 0x4D54726B) { // MTrk; other chunks are skipped
                cursors.push_back({Reader{file, chunk.at, chunk.at + length}, t++});
                // Each cursor must stand on its first event before the queue compares ticks.
                cursors.back().next();
            }
            at = chunk.at + length;
        }

        // MIDI ticks to fast ticks, through the tempo changes of every track.
        const double ticks_per_us = seconds_ticks(1) / 1e6;
        // Until a tempo event comes, a quarter note lasts 500000 us, MIDI's default of 120 a
        // minute.
        double at_us = 0, us_per_tick = smpte_us ? smpte_us : 500000.0 / division;
        uint64_t at_tick = 0;
        // Counts from the last tempo change. The subtraction is unsigned, so `tick` must not lie
        // before `at_tick`; taking events in time order sees to that.
        auto fast_ticks = [&](uint64_t tick) {
            return (at_us + static_cast<double>(tick - at_tick) * us_per_tick) * ticks_per_us;
        };

        Tune tune;
        std::vector<int32_t> sounding(16 * 128, -1); // channel * 128 + key -> note
        Channel channels[16];
        long drums = 0, moved = 0, retuned = 0;
        double last = 0;
        // The queue keeps its greatest element on top, so "later" as the order brings out the
        // earliest event.
        auto later = [&](size_t x, size_t y) {
            const Cursor &p = cursors[x], &q = cursors[y];
            return p.tick != q.tick ? p.tick > q.tick : p.track > q.track;
        };
        std::priority_queue<size_t, std::vector<size_t>, decltype(later)> queue(later);
        for (size_t i = 0; i < cursors.size(); ++i)
            if (!cursors[i].done) queue.push(i);
        while (!queue.empty()) {
            size_t which = queue.top();
            queue.pop();
            Cursor *e = &cursors[which];
            // The cursor was taken off the queue, so each handled event must end with this call or
            // its track falls silent. It overwrites the event, so it comes last.
            auto read_on = [&] {
                e->next();
                if (!e->done) queue.push(which);
            };
            double now = fast_ticks(e->tick);
            if (now >= longest_ticks || tune.notes.size() >= most_notes) {
                tune.stopped = now >= longest_ticks
                                   ? "reading stops at " + tenths(tick_seconds(longest_ticks)) +
                                         ", more than any grid holds"
                                   : "reading stops after " + std::to_string(most_notes) + " notes";
                break;
            }
            // Set only after the stop test, so notes still open when reading stops end at the last
            // event handled.
            last = now;
            if (e->status == 0xFF) {
                // The time so far is added at the old rate before the rate changes. With 480 ticks
                // a quarter, a change at tick 960 fixes 1,000,000 us; at 250000 us a quarter, tick
                // 1440 then falls at 1,250,000.
                at_us += static_cast<double>(e->tick - at_tick) * us_per_tick;
                at_tick = e->tick;
                // SMPTE ticks have a fixed length, so tempos leave them alone.
                if (!smpte_us) us_per_tick = static_cast<double>(e->tempo) / division;
                read_on();
                continue;
            }
            int ch = e->status & 0x0F, kind = e->status & 0xF0;
            Channel &c = channels[ch];
            auto when = static_cast<uint32_t>(std::lround(now));
            if (kind == 0xE0) {
                c.bend = e->a | e->b << 7;
            } else if (kind == 0xB0) {
                if (e->a == 101) c.rpn_msb = e->b;
                if (e->a == 100) c.rpn_lsb = e->b;
                if (c.rpn_msb == 0 && c.rpn_lsb == 0) {
                    // Whole semitones and cents arrive apart, and each keeps the other's part: 12
                    // and then 50 cents make 12.5.
                    if (e->a == 6) c.range = e->b + std::fmod(c.range, 1.0);
                    if (e->a == 38) c.range = std::floor(c.range) + e->b / 100.0;
                }
            } else if ((kind == 0x90 || kind == 0x80) && ch == drum_channel) {
                drums += kind == 0x90 && e->b > 0;
            } else if (kind == 0x90 || kind == 0x80) {
                int32_t &open = sounding[static_cast<size_t>(ch * 128 + e->a)];
                // A key struck again while open ends its earlier note here, and so does a note-on
                // of velocity 0. An end with no open note does nothing.
                if (open >= 0) {
                    tune.notes[static_cast<size_t>(open)].end = when;
                    open = -1;
                }
                if (kind == 0x90 && e->b > 0) {
                    // Into octaves 1 to 8 by whole octaves, then the
                    // nearest pitch of the note table.
                    double key = e->a + (c.bend - 8192) / 8192.0 * c.range;
                    bool shifted = false;
                    while (key < lowest_key - 0.5) key += 12, shifted = true;
                    while (key > highest_key + 0.5) key -= 12, shifted = true;
                    moved += shifted;
                    // Distance is measured in octaves, not Hz, so an interval weighs the same at
                    // both ends of the table.
                    double hz = midi::hz_of(key), best = 1e9;
                    int index = 0;
                    for (int i = 0; i < 96; ++i) {
                        double octaves = std::fabs(std::log2(hz / song::note_freqs[i]));
                        if (octaves < best) best = octaves, index = i;
                    }
                    // Retuned: neither the table's pitch (whole Hz) nor the
                    // key it stands for (the first octave has no F).
                    int table_key = index < 5 ? lowest_key + index : lowest_key + 1 + index;
                    // Key 12 is 16.35 Hz and the table holds 16, about 37 cents off, yet it is the
                    // right note; the second test keeps it from being counted.
                    retuned +=
                        12 * best > retune_limit && std::fabs(key - table_key) > retune_limit;
                    open = static_cast<int32_t>(tune.notes.size());
                    // The end equals the start until a note-off, a repeat of the key or the loop
                    // after reading fills it in.
                    tune.notes.push_back({when, when, static_cast<uint8_t>(index)});
                }
            }
            read_on();
        }
        long unended = 0;
        auto end_of_file = static_cast<uint32_t>(std::lround(last));
        for (int32_t n : sounding)
            if (n >= 0) {
                tune.notes[static_cast<size_t>(n)].end = end_of_file;
                ++unended;
            }
        if (tune.notes.empty()) throw Failure{"holds no notes"};
        // Notes stand in order of their starts, so the last one need not end last.
        for (const TuneNote &n : tune.notes) tune.length = std::max<int64_t>(tune.length, n.end);
        if (!tune.stopped.empty()) tune.length = std::max<int64_t>(tune.length, std::lround(last));
        if (moved)
            tune.said.push_back(plural(moved, "note", "notes") +
                                " moved by octaves into octaves 1 to 8");
        if (retuned)
            tune.said.push_back(plural(retuned, "note", "notes") +
                                " retuned by more than 25 cents to the nearest note");
        if (drums)
            tune.said.push_back(plural(drums, "drum note", "drum notes") +
                                " of channel 10 left out");
        if (unended)
            tune.said.push_back(plural(unended, "note", "notes") +
                                " never ended, ended with the file");
        // Errors that make_song reports pass through as they are; `out` serves only the failure
        // path.
        return make_song(tune, speed);
    } catch (const Failure &f) {
        out.ok = false;
        out.error = f.why;
        out.song.clear();
    }
    return out;
}

} // namespace exchange
