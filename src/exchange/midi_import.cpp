#include "exchange/midi_import.hpp"

#include "exchange/midi.hpp"
#include "exchange/timeline.hpp"
#include "playback/compiler.hpp"
#include "playback/note_stream.hpp"
#include "song/grid.hpp"
#include "song/pitch.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace exchange {

namespace {

constexpr int drum_channel = 9; // channel 10 as musicians count
constexpr double start_tolerance = 0.05;
constexpr double retune_limit = 0.25; // semitones: 25 cents
constexpr int lowest_key = 12;        // C 16 Hz, the first pitch of octave 1
constexpr int highest_key = 108;      // C 4186 Hz, the last of octave 8

struct Failure {
    std::string why;
};

// Reads big-endian numbers and variable-length quantities, refusing to go
// past the end it was given.
struct Reader {
    const std::vector<uint8_t> &b;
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
        if (n > end - at) throw Failure{"is cut short"};
        at += n;
    }
};

struct Event {
    uint64_t tick;
    int track, order;
    uint8_t status; // channel message status, or 0xFF for a tempo
    uint8_t a, b;
    uint32_t tempo;
};

void read_track(Reader r, int track, std::vector<Event> &events) {
    uint64_t tick = 0;
    uint8_t running = 0;
    int order = 0;
    while (r.at < r.end) {
        tick += r.number();
        uint8_t status = r.byte();
        if (status < 0x80) {
            if (!running) throw Failure{"holds data where an event should start"};
            --r.at; // a data byte under running status
            status = running;
        }
        if (status == 0xFF) {
            running = 0;
            uint8_t type = r.byte();
            uint32_t length = r.number();
            size_t data = r.at;
            r.skip(length);
            if (type == 0x2F) return; // the end of the track
            if (type == 0x51 && length == 3) {
                uint32_t tempo = r.b[data] << 16 | r.b[data + 1] << 8 | r.b[data + 2];
                if (tempo > 0) events.push_back({tick, track, order++, 0xFF, 0, 0, tempo});
            }
        } else if (status == 0xF0 || status == 0xF7) {
            running = 0;
            r.skip(r.number());
        } else if (status >= 0xF0) {
            throw Failure{"holds an event a MIDI file cannot hold"};
        } else {
            running = status;
            uint8_t a = r.byte() & 0x7F, b = 0;
            int kind = status & 0xF0;
            if (kind != 0xC0 && kind != 0xD0) b = r.byte() & 0x7F;
            events.push_back({tick, track, order++, status, a, b, 0});
        }
    }
}

struct Note {
    double start, end; // fast ticks
    double hz;
    int index = 0; // in note_freqs
    int row = 0;
};

struct Channel {
    int bend = 8192;
    int rpn_msb = 127, rpn_lsb = 127;
    double range = midi::bend_semitones; // semitones
};

std::string plural(long n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

Imported import_midi(const std::vector<uint8_t> &file, int speed) {
    Imported out;
    try {
        Reader head{file, 0, file.size()};
        if (file.size() < 4 || head.be(4) != 0x4D546864) // MThd
            throw Failure{"is not a MIDI file"};
        uint32_t head_length = head.be(4);
        if (head_length < 6) throw Failure{"is not a MIDI file"};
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
        if (division & 0x8000) {
            int fps = 256 - (division >> 8);
            int per_frame = division & 0xFF;
            double rate = fps == 29 ? 30000.0 / 1001 : fps;
            if (per_frame == 0 || fps <= 0) throw Failure{"is not a MIDI file"};
            smpte_us = 1e6 / (rate * per_frame);
        }

        std::vector<Event> events;
        size_t at = after_head;
        for (int t = 0; t < tracks;) {
            Reader chunk{file, at, file.size()};
            uint32_t id = chunk.be(4), length = chunk.be(4);
            if (length > file.size() - chunk.at) throw Failure{"is cut short"};
            if (id == 0x4D54726B) // MTrk; other chunks are skipped
                read_track(Reader{file, chunk.at, chunk.at + length}, t++, events);
            at = chunk.at + length;
        }
        std::stable_sort(events.begin(), events.end(), [](const Event &x, const Event &y) {
            return x.tick != y.tick ? x.tick < y.tick : x.track < y.track;
        });

        // MIDI ticks to fast ticks, through the tempo changes of every track.
        const double us_per_fast_tick = 1e6 / ticks_per_second;
        double at_us = 0, us_per_tick = smpte_us ? smpte_us : 500000.0 / division;
        uint64_t at_tick = 0;
        auto fast_ticks = [&](uint64_t tick) {
            return (at_us + static_cast<double>(tick - at_tick) * us_per_tick) / us_per_fast_tick;
        };

        std::vector<Note> notes;
        std::map<int, size_t> sounding; // channel * 128 + key -> note
        Channel channels[16];
        long drums = 0;
        for (const Event &e : events) {
            if (e.status == 0xFF) {
                at_us += static_cast<double>(e.tick - at_tick) * us_per_tick;
                at_tick = e.tick;
                if (!smpte_us) us_per_tick = static_cast<double>(e.tempo) / division;
                continue;
            }
            int ch = e.status & 0x0F, kind = e.status & 0xF0;
            Channel &c = channels[ch];
            double now = fast_ticks(e.tick);
            if (kind == 0xE0) {
                c.bend = e.a | e.b << 7;
            } else if (kind == 0xB0) {
                if (e.a == 101) c.rpn_msb = e.b;
                if (e.a == 100) c.rpn_lsb = e.b;
                if (c.rpn_msb == 0 && c.rpn_lsb == 0) {
                    if (e.a == 6) c.range = e.b + std::fmod(c.range, 1.0);
                    if (e.a == 38) c.range = std::floor(c.range) + e.b / 100.0;
                }
            } else if (kind == 0x90 || kind == 0x80) {
                if (ch == drum_channel) {
                    drums += kind == 0x90 && e.b > 0;
                    continue;
                }
                int id = ch * 128 + e.a;
                if (auto open = sounding.find(id); open != sounding.end()) {
                    notes[open->second].end = now;
                    sounding.erase(open);
                }
                if (kind == 0x90 && e.b > 0) {
                    double key = e.a + (c.bend - 8192) / 8192.0 * c.range;
                    sounding[id] = notes.size();
                    notes.push_back({now, now, midi::hz_of(key)});
                }
            }
        }
        long unended = static_cast<long>(sounding.size());
        double last = events.empty() ? 0 : fast_ticks(events.back().tick);
        for (auto [id, n] : sounding) notes[n].end = last;
        if (notes.empty()) throw Failure{"holds no notes"};

        // Pitches: into octaves 1 to 8 by whole octaves, then the nearest
        // pitch of the note table.
        long moved = 0, retuned = 0;
        int low_index = 95, high_index = 0;
        for (Note &n : notes) {
            double key = midi::key_of(n.hz);
            bool shifted = false;
            while (key < lowest_key - 0.5) key += 12, shifted = true;
            while (key > highest_key + 0.5) key -= 12, shifted = true;
            moved += shifted;
            double hz = midi::hz_of(key);
            double best = 1e9;
            for (int i = 0; i < 96; ++i) {
                double octaves = std::fabs(std::log2(hz / song::note_freqs[i]));
                if (octaves < best) best = octaves, n.index = i;
            }
            // Retuned: neither the table's pitch (whole Hz) nor the key it
            // stands for (the first octave has no F).
            int table_key = n.index < 5 ? lowest_key + n.index : lowest_key + 1 + n.index;
            retuned += 12 * best > retune_limit && std::fabs(key - table_key) > retune_limit;
            low_index = std::min(low_index, n.index);
            high_index = std::max(high_index, n.index);
        }
        int16_t low = static_cast<int16_t>(low_index / 12 + 1);
        int16_t high = static_cast<int16_t>(high_index / 12 + 1);
        // The grid shows 15 pitch rows: one octave is too few.
        if (low == high) high < 8 ? ++high : --low;
        const int32_t grid_cells = song::row_bytes_for(files::rows_for({0, low, high, 0, 1})) / 2;
        // The speed: the lowest at which every note starts within 5 % of a
        // cell and lasts at least one, the longest cells that do. When none
        // does, or the grid is too short at that speed, the speed that
        // places the starts best among those whose grid holds the song.
        double last_end = 0;
        for (const Note &n : notes) last_end = std::max(last_end, n.end);
        struct Fit {
            double worst; // the largest distance of a start from its cell
            bool lasting; // every note at least a cell
            bool holds;   // the grid is long enough
        };
        auto fit_at = [&](int s) {
            double d = files::cell_ticks(s);
            Fit f{0, true, true};
            for (const Note &n : notes) {
                double start = n.start / d;
                f.worst = std::max(f.worst, std::fabs(start - std::round(start)));
                if (std::round(n.end / d) <= std::round(start)) f.lasting = false;
            }
            f.holds = std::round(last_end / d) <= grid_cells;
            return f;
        };
        bool chosen = speed == 0, exact = true;
        if (chosen) {
            int best = 0;
            double best_worst = 1;
            for (int s = song::min_speed; s <= song::max_speed; ++s) {
                Fit f = fit_at(s);
                if (f.worst <= start_tolerance && f.lasting) {
                    if (f.holds) best = s;
                    break;
                }
                if (f.holds && f.worst < best_worst) best = s, best_worst = f.worst;
            }
            if (!best) throw Failure{"is longer than the grid holds at any speed"};
            // Of the speeds with these very cells, the one whose cells a
            // second come nearest them (10000 / 250 is 40 ticks, and so is
            // 10000 / 244).
            while (best < song::max_speed && files::cell_ticks(best + 1) == files::cell_ticks(best))
                ++best;
            speed = best;
            Fit f = fit_at(speed);
            exact = f.worst <= start_tolerance && f.lasting;
        }

        const int32_t d = files::cell_ticks(speed);
        const int32_t cells = grid_cells;
        // Each cell's note: the highest sounding there.
        std::vector<int> owner; // note number + 1, 0 for none
        long short_notes = 0;
        for (size_t i = 0; i < notes.size(); ++i) {
            Note &n = notes[i];
            long from = std::lround(n.start / d), to = std::lround(n.end / d);
            if (to <= from) {
                to = from + 1;
                ++short_notes;
            }
            if (to > cells) {
                char why[128];
                std::snprintf(why, sizeof why,
                              "needs %ld cells at speed %d; the grid holds %d (try a lower "
                              "--speed)",
                              to, speed, cells);
                throw Failure{why};
            }
            if (static_cast<long>(owner.size()) < to) owner.resize(static_cast<size_t>(to), 0);
            for (long c = from; c < to; ++c) {
                int &o = owner[static_cast<size_t>(c)];
                if (!o || notes[static_cast<size_t>(o - 1)].index < n.index)
                    o = static_cast<int>(i) + 1;
            }
        }
        std::vector<bool> kept(notes.size(), false);
        long joined = 0;
        for (size_t c = 0; c < owner.size(); ++c) {
            if (!owner[c]) continue;
            kept[static_cast<size_t>(owner[c] - 1)] = true;
            if (c > 0 && owner[c - 1] && owner[c - 1] != owner[c] &&
                notes[static_cast<size_t>(owner[c - 1] - 1)].index ==
                    notes[static_cast<size_t>(owner[c] - 1)].index)
                ++joined;
        }
        long dropped = static_cast<long>(std::count(kept.begin(), kept.end(), false));
        // The scale covers the notes that are heard; fewer octaves only
        // lengthen the grid.
        low_index = 95, high_index = 0;
        for (size_t i = 0; i < notes.size(); ++i)
            if (kept[i]) {
                low_index = std::min(low_index, notes[i].index);
                high_index = std::max(high_index, notes[i].index);
            }
        low = static_cast<int16_t>(low_index / 12 + 1);
        high = static_cast<int16_t>(high_index / 12 + 1);
        if (low == high) high < 8 ? ++high : --low;
        out.settings = {0, low, high, 0, static_cast<int16_t>(speed)};
        for (Note &n : notes) n.row = n.index - 12 * (low - 1) + 1;

        // The grid, compiled as SAVE compiles it, in blocks of its own.
        std::vector<uint8_t> grid(song::grid_bytes), stream(playback::file_mem_bytes);
        for (size_t i = 0; i < grid.size(); i += 2) {
            grid[i] = song::empty_char;
            grid[i + 1] = song::empty_attr;
        }
        uint8_t *old_grid = song::screen_mem, *old_stream = playback::file_mem;
        files::set_shape(out.settings);
        for (size_t c = 0; c < owner.size(); ++c) {
            if (!owner[c]) continue;
            uint8_t *cell = grid.data() +
                            notes[static_cast<size_t>(owner[c] - 1)].row * song::row_bytes +
                            2 * static_cast<int32_t>(c);
            cell[0] = song::note_char;
            cell[1] = song::note_attr;
        }
        song::screen_mem = grid.data();
        playback::file_mem = stream.data();
        playback::format_song();
        std::vector<files::Pair> pairs = files::stream_pairs(stream.data(), stream.size());
        song::screen_mem = old_grid;
        playback::file_mem = old_stream;
        out.song = files::song_file_bytes(out.settings, pairs);

        char line[160];
        std::snprintf(line, sizeof line, "speed %d%s, octaves %d to %d", speed,
                      chosen ? "" : " (as asked)", low, high);
        out.changes.push_back(line);
        if (!exact)
            out.changes.push_back("no speed up to 250 places every note on a cell: starts "
                                  "moved by up to half a cell");
        if (dropped)
            out.changes.push_back(plural(dropped, "note", "notes") +
                                  " dropped: a higher note sounded all through (one voice)");
        if (joined)
            out.changes.push_back(plural(joined, "note", "notes") +
                                  " joined to the note before: the same pitch, no rest between");
        if (moved)
            out.changes.push_back(plural(moved, "note", "notes") +
                                  " moved by octaves into octaves 1 to 8");
        if (retuned)
            out.changes.push_back(plural(retuned, "note", "notes") +
                                  " retuned by more than 25 cents to the nearest note");
        if (short_notes)
            out.changes.push_back(plural(short_notes, "note", "notes") +
                                  " shorter than a cell, made one cell long");
        if (drums)
            out.changes.push_back(plural(drums, "drum note", "drum notes") +
                                  " of channel 10 left out");
        if (unended)
            out.changes.push_back(plural(unended, "note", "notes") +
                                  " never ended, ended with the file");
        // What the song file cannot keep, as for every saved song.
        int64_t splits = 0, compiled_cells = 0;
        for (files::Pair p : pairs) {
            splits += p.freq != 0 && p.ticks == 0;
            if (p.freq != 0) compiled_cells += p.ticks / d;
        }
        if (splits)
            out.changes.push_back(plural(splits, "cell", "cells") +
                                  " lost where long notes are split, as in every saved song");
        int64_t note_cells =
            static_cast<int64_t>(owner.size()) - std::count(owner.begin(), owner.end(), 0);
        if (compiled_cells + splits < note_cells)
            out.changes.push_back(
                "the song stops after its sixth long rest, as a saved song does: " +
                plural(note_cells - compiled_cells - splits, "cell", "cells") +
                " of notes after it are not kept");
        out.ok = true;
    } catch (const Failure &f) {
        out.ok = false;
        out.error = f.why;
        out.song.clear();
    }
    return out;
}

} // namespace exchange
