#include "exchange/tune.hpp"

#include "exchange/timeline.hpp"
#include "playback/compiler.hpp"
#include "song/grid.hpp"
#include "song/pitch.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace exchange {

namespace {

// A lower speed is as good as the best when it keeps at most a point less: its
// cells are longer, the grid holds more and the editor shows more.
constexpr double as_good = 0.01;
// The compiler splits notes and rests once they pass this many ticks.
constexpr uint32_t split_ticks = 28000;

// A stretch of the top voice: the highest step sounding from start to end.
struct Segment {
    uint32_t start, end;
    uint8_t step;
};

std::vector<Segment> top_voice(const std::vector<TuneNote> &notes) {
    // Time, then ends before starts, then the step, in one sortable word.
    std::vector<uint64_t> events;
    events.reserve(2 * notes.size());
    for (const TuneNote &n : notes) {
        if (n.end <= n.start) continue;
        events.push_back(uint64_t{n.start} << 9 | 1u << 8 | n.step);
        events.push_back(uint64_t{n.end} << 9 | n.step);
    }
    std::sort(events.begin(), events.end());
    std::vector<Segment> top;
    int count[256] = {};
    int high = -1;
    uint32_t at = 0;
    for (uint64_t e : events) {
        auto t = static_cast<uint32_t>(e >> 9);
        int step = static_cast<int>(e & 0xFF);
        if (high >= 0 && t > at) {
            if (!top.empty() && top.back().end == at && top.back().step == high)
                top.back().end = t;
            else
                top.push_back({at, t, static_cast<uint8_t>(high)});
        }
        at = t;
        if (e & 1u << 8) {
            ++count[step];
            high = std::max(high, step);
        } else if (--count[step] == 0 && step == high) {
            while (high >= 0 && count[high] == 0) --high;
        }
    }
    return top;
}

std::string plural(long n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string tenths(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

// One grid and one stream, filled again for every speed tried.
struct Workspace {
    const Tune &tune;
    const std::vector<Segment> &top;
    double top_ticks = 0;
    std::vector<uint8_t> grid = std::vector<uint8_t>(song::grid_bytes, 0);
    std::vector<uint8_t> stream = std::vector<uint8_t>(playback::file_mem_bytes, 0);
    std::vector<int32_t> timed;   // each cell's note on the tune's time, -1 for none
    std::vector<int32_t> owner;   // each grid column's note, -1 for none
    std::vector<int32_t> written; // the grid offsets holding a note now

    Workspace(const Tune &t, const std::vector<Segment> &g) : tune(t), top(g) {}

    // What one placement gave.
    struct Result {
        double kept = 0;
        int32_t cells = 0; // the grid's
        long short_notes = 0, cut_notes = 0;
        long dropped_outside = 0; // notes beyond the scale's rows, left out
        int64_t kept_until = 0;   // ticks of the tune the grid holds, when not all
    };

    int base(const files::Settings &s) const {
        return s.scale_mode == 0 ? 12 * (s.scale_low - 1) : 0;
    }

    int32_t pitch_of(const files::Settings &s, int step) const {
        return s.scale_mode == 0 ? song::note_freqs[step] : s.scale_low + step * s.scale_step;
    }

    Result place(const files::Settings &s) {
        Result r;
        const int16_t rows = files::rows_for(s);
        const int32_t rb = song::row_bytes_for(rows);
        r.cells = rb / 2;
        const uint32_t d = static_cast<uint32_t>(playback::cell_ticks(s.speed));
        // Each cell's highest note, on the tune's own time. Rests may come
        // out shorter below, so this reaches past the grid's end: never
        // below two thirds, so twice the grid is enough.
        const auto reach = static_cast<uint32_t>(2 * r.cells + 16);
        timed.assign(reach, -1);
        for (size_t i = 0; i < tune.notes.size(); ++i) {
            const TuneNote &n = tune.notes[i];
            uint32_t from = (n.start + d / 2) / d, to = (n.end + d / 2) / d;
            if (to <= from) {
                to = from + 1;
                ++r.short_notes;
            }
            if (from >= reach) continue;
            to = std::min(to, reach);
            for (uint32_t c = from; c < to; ++c) {
                int32_t &o = timed[c];
                if (o < 0 || tune.notes[static_cast<size_t>(o)].step < n.step)
                    o = static_cast<int32_t>(i);
            }
        }
        // The grid's cells, so that the compiled song keeps the tune's time:
        // the compiler counts a cell twice at each split of a long rest and
        // skips one at each split of a long note, so a long rest is laid
        // shorter and a long note longer by as many cells.
        const int32_t k = static_cast<int32_t>(split_ticks / d) + 1; // cells at which a split comes
        owner.clear();
        size_t c = 0;
        while (c < timed.size() && static_cast<int32_t>(owner.size()) < r.cells) {
            size_t e = c + 1;
            const int32_t o = timed[c];
            auto same = [&](int32_t x) {
                return o < 0 ? x < 0
                             : x >= 0 && tune.notes[static_cast<size_t>(x)].step ==
                                             tune.notes[static_cast<size_t>(o)].step;
            };
            while (e < timed.size() && same(timed[e])) ++e;
            const auto n = static_cast<int32_t>(e - c);
            int32_t laid = n;
            if (o < 0 && n >= k) {
                // The fewest columns whose rests last n cells or more.
                auto lasts = [k](int32_t m) { return m < k ? m : m + 1 + (m - k) / (k - 1); };
                while (laid > 1 && lasts(laid - 1) >= n) --laid;
                if (n - lasts(laid - 1) < lasts(laid) - n) --laid;
            } else if (o >= 0) {
                // The fewest columns that sound n cells.
                while (laid - laid / (k + 1) < n) ++laid;
            }
            int32_t j = 0;
            for (; j < laid && static_cast<int32_t>(owner.size()) < r.cells; ++j)
                owner.push_back(timed[std::min(c + static_cast<size_t>(j), e - 1)]);
            // The grid is full: the tune is kept up to where this run was
            // laid, and cut when anything sounds after that.
            if (j < laid || static_cast<int32_t>(owner.size()) == r.cells) {
                int64_t until = (static_cast<int64_t>(c) + int64_t{j} * n / laid) * d;
                bool cut = false;
                for (const TuneNote &t : tune.notes) {
                    r.cut_notes += t.start >= until;
                    cut |= t.end > until + d;
                }
                if (cut) r.kept_until = until;
                break;
            }
            c = e;
        }

        for (int32_t at : written) grid[static_cast<size_t>(at)] = 0;
        written.clear();
        const int b = base(s);
        for (size_t col = 0; col < owner.size(); ++col) {
            int32_t o = owner[col];
            if (o < 0) continue;
            int row = tune.notes[static_cast<size_t>(o)].step - b + 1;
            // A note the scale's rows do not reach has no cell to stand in.
            int32_t at = row * rb + 2 * static_cast<int32_t>(col);
            if (row < 1 || row > rows - 2 || static_cast<size_t>(at) + 1 >= grid.size()) {
                ++r.dropped_outside;
                owner[col] = -1; // not in the song: counted with the notes dropped
                continue;
            }
            grid[static_cast<size_t>(at)] = song::note_char;
            grid[static_cast<size_t>(at) + 1] = song::note_attr;
            written.push_back(at);
        }
        playback::format_grid(grid.data(), s, stream.data());
        r.kept = score(s);
        return r;
    }

    // The ticks of the top voice that the compiled stream sounds right, as a
    // share of the top voice's ticks and those in which the stream sounds
    // where the top voice is silent (a note stretched over a rest is no
    // gain).
    double score(const files::Settings &s) const {
        std::vector<Tone> tones = timeline(playback::stream_pairs(stream.data(), stream.size()));
        double right = 0, over_top = 0, sounding = 0;
        for (const Tone &t : tones)
            if (t.freq) sounding += static_cast<double>(t.ticks);
        size_t i = 0, j = 0;
        while (i < tones.size() && j < top.size()) {
            const Tone &t = tones[i];
            const Segment &g = top[j];
            int64_t t_end = t.start + t.ticks;
            int64_t lo = std::max<int64_t>(t.start, g.start), hi = std::min<int64_t>(t_end, g.end);
            if (hi > lo && t.freq) {
                over_top += static_cast<double>(hi - lo);
                if (t.freq == pitch_of(s, g.step)) right += static_cast<double>(hi - lo);
            }
            if (t_end < g.end)
                ++i;
            else
                ++j;
        }
        double whole = top_ticks + (sounding - over_top);
        return whole > 0 ? right / whole : 0;
    }
};

// The octaves that hold these steps of the note scale; the grid shows 15
// pitch rows, so one octave is too few.
void octaves_for(int low_step, int high_step, files::Settings &s) {
    s.scale_low = static_cast<int16_t>(low_step / 12 + 1);
    s.scale_high = static_cast<int16_t>(high_step / 12 + 1);
    if (s.scale_low == s.scale_high) s.scale_high < 8 ? ++s.scale_high : --s.scale_low;
}

} // namespace

Imported make_song(Tune &tune, int speed) {
    Imported out;
    if (tune.notes.empty()) {
        out.error = "holds no notes";
        return out;
    }
    std::sort(tune.notes.begin(), tune.notes.end(), [](const TuneNote &a, const TuneNote &b) {
        return a.start != b.start ? a.start < b.start : a.step > b.step;
    });
    std::vector<Segment> top = top_voice(tune.notes);
    Workspace w{tune, top};
    for (const Segment &g : top) w.top_ticks += g.end - g.start;

    files::Settings s = tune.scale;
    if (s.scale_mode == 0) {
        int low = 255, high = 0;
        for (const TuneNote &n : tune.notes)
            low = std::min<int>(low, n.step), high = std::max<int>(high, n.step);
        octaves_for(low, high, s);
    }
    bool asked = speed >= song::min_speed && speed <= song::max_speed;
    if (!asked) {
        double kept[song::max_speed + 1] = {};
        double best = -1;
        for (int v = song::min_speed; v <= song::max_speed; ++v) {
            if (v > song::min_speed && playback::cell_ticks(v) == playback::cell_ticks(v - 1)) {
                kept[v] = kept[v - 1]; // the very same cells
            } else {
                s.speed = static_cast<int16_t>(v);
                kept[v] = w.place(s).kept;
            }
            best = std::max(best, kept[v]);
        }
        speed = song::min_speed;
        while (kept[speed] < best - as_good) ++speed;
        // Of the speeds with these very cells, the one whose cells a second
        // come nearest them (10000 / 250 is 40 ticks, and so is 10000 / 244).
        while (speed < song::max_speed &&
               playback::cell_ticks(speed + 1) == playback::cell_ticks(speed))
            ++speed;
    }
    s.speed = static_cast<int16_t>(speed);
    Workspace::Result r = w.place(s);
    if (s.scale_mode == 0) {
        // The scale covers the notes that are heard; fewer octaves only
        // lengthen the grid.
        int low = 255, high = 0;
        for (int32_t o : w.owner)
            if (o >= 0) {
                low = std::min<int>(low, tune.notes[static_cast<size_t>(o)].step);
                high = std::max<int>(high, tune.notes[static_cast<size_t>(o)].step);
            }
        files::Settings narrow = s;
        if (low <= high) octaves_for(low, high, narrow);
        if (narrow.scale_low != s.scale_low || narrow.scale_high != s.scale_high) {
            // Fewer rows make a longer grid, which may reach notes beyond
            // the narrower octaves: those have no row there, and the
            // narrower scale stays only while it keeps no less of the tune.
            files::Settings wide = s;
            const double wide_kept = r.kept;
            s = narrow;
            r = w.place(s);
            if (r.dropped_outside && r.kept < wide_kept) {
                s = wide;
                r = w.place(s);
            }
        }
    }
    std::vector<playback::Pair> pairs = playback::stream_pairs(w.stream.data(), w.stream.size());
    out.settings = s;
    out.song = files::song_file_bytes(s, pairs);
    out.kept = r.kept;

    std::vector<bool> heard(tune.notes.size(), false);
    long joined = 0;
    int64_t note_cells = 0;
    for (size_t c = 0; c < w.owner.size(); ++c) {
        int32_t o = w.owner[c];
        if (o < 0) continue;
        ++note_cells;
        heard[static_cast<size_t>(o)] = true;
        if (c > 0 && w.owner[c - 1] >= 0 && w.owner[c - 1] != o &&
            tune.notes[static_cast<size_t>(w.owner[c - 1])].step ==
                tune.notes[static_cast<size_t>(o)].step)
            ++joined;
    }
    long dropped = static_cast<long>(std::count(heard.begin(), heard.end(), false)) - r.cut_notes;

    char line[200];
    std::snprintf(line, sizeof line, "speed %d%s: keeps %ld %% of the melody; ", speed,
                  asked ? " (as asked)" : "", std::lround(100 * r.kept));
    std::string first = line;
    if (s.scale_mode == 0)
        std::snprintf(line, sizeof line, "octaves %d to %d", s.scale_low, s.scale_high);
    else
        std::snprintf(line, sizeof line, "%d to %d Hz in steps of %d", s.scale_low, s.scale_high,
                      s.scale_step);
    out.changes.push_back(first + line);
    const int32_t d = playback::cell_ticks(speed);
    if (r.kept_until > 0) {
        int64_t needs = (tune.length + d - 1) / d;
        out.cut = true;
        std::snprintf(line, sizeof line,
                      "the piece needs %s%lld cells at speed %d and the grid holds %d: kept the "
                      "first %s of %s%s",
                      tune.stopped.empty() ? "" : "more than ", static_cast<long long>(needs),
                      speed, r.cells,
                      tenths(tick_seconds(static_cast<double>(r.kept_until))).c_str(),
                      tune.stopped.empty() ? "" : "more than ",
                      tenths(tick_seconds(static_cast<double>(tune.length))).c_str());
        out.changes.push_back(line);
    } else if (!tune.stopped.empty()) {
        out.cut = true;
        out.changes.push_back(tune.stopped + ": kept the first " +
                              tenths(tick_seconds(static_cast<double>(tune.length))));
    }
    for (const std::string &said : tune.said) out.changes.push_back(said);
    if (dropped > 0)
        out.changes.push_back(plural(dropped, "note", "notes") +
                              " dropped: a higher note sounded all through (one voice)");
    if (joined)
        out.changes.push_back(plural(joined, "note", "notes") +
                              " joined to the note before: the same pitch, no rest between");
    if (r.short_notes)
        out.changes.push_back(plural(r.short_notes, "note", "notes") +
                              " shorter than a cell, made one cell long");
    // What the song file cannot keep, as for every saved song.
    int64_t splits = 0, compiled_cells = 0;
    for (playback::Pair p : pairs) {
        splits += p.freq != 0 && p.ticks == 0;
        if (p.freq != 0) compiled_cells += p.ticks / d;
    }
    if (splits)
        out.changes.push_back(plural(static_cast<long>(splits), "cell", "cells") +
                              " lost where long notes are split, as in every saved song");
    if (compiled_cells + splits < note_cells)
        out.changes.push_back(
            "the song stops after its sixth long rest, as a saved song does: " +
            plural(static_cast<long>(note_cells - compiled_cells - splits), "cell", "cells") +
            " of notes after it are not kept");
    out.ok = true;
    return out;
}

} // namespace exchange
