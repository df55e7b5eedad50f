// Tunes from other programs made into songs: real MIDI files from Debian
// packages held against their own top voice, the readings real files need,
// pieces too long for the grid, GRUB and beep lines as people write them,
// and the memory an import takes.
#include "exchange/line_import.hpp"
#include "exchange/midi_import.hpp"
#include "files/song_file.hpp"
#include "playback/note_stream.hpp"
#include "song/grid.hpp"
#include "song/pitch.hpp"
#include "support/testing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define NO_HEAP_COUNT 1 // its own operator new cannot be replaced
#endif
#endif

namespace {

// The bytes the heap holds now and the most it held since the last reset.
[[maybe_unused]] std::atomic<int64_t> heap_now{0}, heap_peak{0};

} // namespace

#ifndef NO_HEAP_COUNT
// Each block carries its size in front, so that delete knows what it gives
// back.
void *operator new(std::size_t n) {
    auto *p = static_cast<std::max_align_t *>(std::malloc(n + sizeof(std::max_align_t)));
    if (!p) throw std::bad_alloc();
    *reinterpret_cast<std::size_t *>(p) = n;
    int64_t now = heap_now.fetch_add(static_cast<int64_t>(n)) + static_cast<int64_t>(n);
    int64_t peak = heap_peak.load();
    while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
    }
    return p + 1;
}
void *operator new[](std::size_t n) {
    return operator new(n);
}
void *operator new(std::size_t n, const std::nothrow_t &) noexcept {
    try {
        return operator new(n);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void *operator new[](std::size_t n, const std::nothrow_t &) noexcept {
    return operator new(n, std::nothrow);
}
void operator delete(void *q) noexcept {
    if (!q) return;
    auto *p = static_cast<std::max_align_t *>(q) - 1;
    heap_now.fetch_sub(static_cast<int64_t>(*reinterpret_cast<std::size_t *>(p)));
    std::free(p);
}
void operator delete[](void *q) noexcept {
    operator delete(q);
}
void operator delete(void *q, std::size_t) noexcept {
    operator delete(q);
}
void operator delete[](void *q, std::size_t) noexcept {
    operator delete(q);
}
void operator delete(void *q, const std::nothrow_t &) noexcept {
    operator delete(q);
}
void operator delete[](void *q, const std::nothrow_t &) noexcept {
    operator delete(q);
}
#endif

namespace {

using files::Pair;
using testing_support::read_file;
using testing_support::ScratchDir;
using testing_support::write_file;

const std::string data = std::string(ZIMBRAL_SOURCE_DIR) + "/tests/data/";

// A stretch of time, in seconds, with the key that sounds in it (-1 none).
struct Span {
    double from, to;
    int key;
};

// The top voice of a MIDI file as midicsv reads it, worked out here on its
// own: the tempo map, every channel but the drums, the highest key sounding
// at each moment.
std::vector<Span> top_voice_of(const std::string &path) {
    EXPECT_EQ(std::system(("midicsv " + path + " top.csv").c_str()), 0);
    std::vector<uint8_t> csv = read_file("top.csv");
    std::istringstream in(std::string(csv.begin(), csv.end()));
    double division = 0;
    std::map<long, double> tempos = {{0, 500000}};
    struct Raw {
        long tick;
        int channel, key;
        bool on;
        int sounds; // the key with the bend
    };
    std::vector<Raw> raw;
    int bend[16] = {}; // semitones, each channel's, bends spanning two
    for (int &b : bend) b = 0;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        for (std::string cell; std::getline(ss, cell, ',');)
            f.push_back(cell.substr(cell.find_first_not_of(' ') == std::string::npos
                                        ? 0
                                        : cell.find_first_not_of(' ')));
        if (f.size() < 3) continue;
        long tick = std::stol(f[1]);
        if (f[2] == "Header") division = std::stod(f[5]);
        if (f[2] == "Tempo") tempos[tick] = std::stod(f[3]);
        if (f[2] == "Pitch_bend_c")
            bend[std::stoi(f[3])] =
                static_cast<int>(std::lround((std::stod(f[4]) - 8192) / 8192 * 2));
        // A note sounds the key its channel's bend makes of it when it
        // starts.
        if ((f[2] == "Note_on_c" || f[2] == "Note_off_c") && std::stoi(f[3]) != 9)
            raw.push_back({tick, std::stoi(f[3]), std::stoi(f[4]),
                           f[2] == "Note_on_c" && std::stoi(f[5]) > 0,
                           std::stoi(f[4]) + bend[std::stoi(f[3])]});
    }
    auto seconds = [&](long tick) {
        double s = 0;
        long at = 0;
        double tempo = 500000;
        for (auto [t, v] : tempos) {
            if (t >= tick) break;
            s += (t - at) * tempo / division / 1e6;
            at = t, tempo = v;
        }
        return s + (tick - at) * tempo / division / 1e6;
    };
    std::stable_sort(raw.begin(), raw.end(), [](const Raw &a, const Raw &b) {
        return a.tick < b.tick || (a.tick == b.tick && !a.on && b.on);
    });
    std::map<int, int> sounding;             // key sounded -> how many
    std::map<std::pair<int, int>, int> open; // channel and key -> the key sounded, or -1
    std::vector<Span> top;
    double at = 0;
    for (const Raw &r : raw) {
        double now = seconds(r.tick);
        int high = sounding.empty() ? -1 : sounding.rbegin()->first;
        if (now > at) top.push_back({at, now, high});
        at = now;
        auto id = std::make_pair(r.channel, r.key);
        auto o = open.find(id);
        if (o != open.end() && o->second >= 0) {
            if (--sounding[o->second] == 0) sounding.erase(o->second);
            o->second = -1;
        }
        if (r.on) {
            ++sounding[r.sounds];
            open[id] = r.sounds;
        }
    }
    return top;
}

// The song as the player sounds it: spans of time with the key of each
// tone's pitch (-1 a rest), 119 / 1193182 s a tick.
std::vector<Span> song_spans(const std::vector<uint8_t> &song) {
    files::Settings s;
    std::vector<Pair> pairs;
    EXPECT_TRUE(files::read_song_bytes(song, s, pairs));
    std::vector<Span> spans;
    double at = 0;
    for (Pair p : pairs) {
        double len = (p.ticks > 0 ? p.ticks : 1) * 119.0 / 1193182;
        int key =
            p.freq > 5 ? static_cast<int>(std::lround(69 + 12 * std::log2(p.freq / 440.0))) : -1;
        spans.push_back({at, at + len, key});
        at += len;
    }
    return spans;
}

// The share of the top voice's time that the song sounds with the right
// key, against the top voice's time and the time the song sounds where the
// top voice rests.
double share_kept(const std::vector<Span> &top, const std::vector<Span> &song) {
    double right = 0, voice = 0, extra = 0;
    for (const Span &t : top)
        if (t.key >= 0) voice += t.to - t.from;
    size_t i = 0;
    for (const Span &s : song) {
        if (s.key < 0) continue;
        double over = 0;
        while (i > 0 && top[i - 1].to > s.from) --i;
        for (size_t j = i; j < top.size() && top[j].from < s.to; ++j) {
            double o = std::min(s.to, top[j].to) - std::max(s.from, top[j].from);
            if (o <= 0 || top[j].key < 0) continue;
            over += o;
            // Keys outside the note table's octaves count in any octave.
            bool outside = top[j].key < 12 || top[j].key > 108;
            if (top[j].key == s.key || (outside && std::abs(top[j].key - s.key) % 12 == 0))
                right += o;
            i = j;
        }
        extra += (s.to - s.from) - over;
    }
    return right / (voice + extra);
}

TEST(RealMidiFiles, TheChosenSpeedKeepsTheTopVoice) {
    const char *files[] = {"chemistry_lab.mid", "coconut_run2.mid", "train_filled_with_cash.mid",
                           "ultimate_run.mid",  "smile.mid",        "fanfare.mid"};
    ScratchDir dir;
    for (const char *name : files) {
        SCOPED_TRACE(name);
        exchange::Imported r = exchange::import_midi(read_file(data + name), 0);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_FALSE(r.cut);
        files::Settings s;
        std::vector<Pair> pairs;
        ASSERT_TRUE(files::read_song_bytes(r.song, s, pairs));
        EXPECT_TRUE(files::settings_fit(s));
        double kept = share_kept(top_voice_of(data + name), song_spans(r.song));
        EXPECT_GE(kept, 0.92);
        // What the import says it keeps is what it keeps.
        EXPECT_NEAR(kept, r.kept, 0.01);
        char said[64];
        std::snprintf(said, sizeof said, ": keeps %ld %% of the melody", std::lround(100 * r.kept));
        EXPECT_NE(r.changes[0].find(said), std::string::npos) << r.changes[0];
    }
}

// A format 0 file of one track holding these events, 96 ticks a quarter at
// 120 a minute.
std::vector<uint8_t> smf(std::vector<uint8_t> track) {
    std::vector<uint8_t> f = {'M', 'T', 'h', 'd', 0,   0,   0,   6, 0, 0, 0,
                              1,   0,   96,  'M', 'T', 'r', 'k', 0, 0, 0, 0};
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    f[20] = static_cast<uint8_t>(track.size() >> 8);
    f[21] = static_cast<uint8_t>(track.size());
    f.insert(f.end(), track.begin(), track.end());
    return f;
}

TEST(RealMidiFiles, RunningStatusGoesOnAfterMetaAndSysexEvents) {
    // Two quarters of C, then E: each note ended by a note-on of velocity 0
    // under running status after a meta event or a system exclusive one.
    std::vector<uint8_t> after_meta =
        smf({0x00, 0x90, 60, 100, 0x00, 0xFF, 0x01, 3,    'a',  'b',  'c',  0x81, 0x40, 60,
             0,    0x00, 64, 100, 0x00, 0xF0, 3,    0x7E, 0x7F, 0xF7, 0x81, 0x40, 64,   0});
    exchange::Imported r = exchange::import_midi(after_meta, 4);
    ASSERT_TRUE(r.ok) << r.error;
    files::Settings s;
    std::vector<Pair> pairs;
    ASSERT_TRUE(files::read_song_bytes(r.song, s, pairs));
    // 1 s is 10026.7 ticks: four cells of 2500 at speed 4.
    EXPECT_EQ(pairs, (std::vector<Pair>{{262, 10000}, {330, 10000}}));
}

TEST(RealMidiFiles, APieceLongerThanTheGridIsCutAndSaid) {
    // relax_song.mid lasts 192 s: at 40 cells a second the grid holds less.
    exchange::Imported r = exchange::import_midi(read_file(data + "relax_song.mid"), 40);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.cut);
    ASSERT_GE(r.changes.size(), 2u);
    EXPECT_EQ(r.changes[1].rfind("the piece needs ", 0), 0u) << r.changes[1];
    // 192.0 s are 1,925,134 fast ticks, 7701 cells of 250; octaves 4 to 6
    // make rows of 3947 cells.
    EXPECT_EQ(r.changes[1], "the piece needs 7701 cells at speed 40 and the grid holds 3947: "
                            "kept the first 98.1 s of 192.0 s");
    // The song plays what it says it keeps (its long rests laid shorter
    // so that it keeps the piece's time).
    std::vector<Span> spans = song_spans(r.song);
    EXPECT_GT(spans.back().to, 95);
    EXPECT_LE(spans.back().to, 98.2);
    // Without a speed, one is found at which it fits.
    exchange::Imported fits = exchange::import_midi(read_file(data + "relax_song.mid"), 0);
    ASSERT_TRUE(fits.ok);
    EXPECT_FALSE(fits.cut);
    EXPECT_GE(fits.kept, 0.92);
}

// A MIDI file of `notes` notes in chords of four, with running status:
// six bytes a note.
[[maybe_unused]] std::vector<uint8_t> dense_file(size_t notes) {
    std::vector<uint8_t> t = {0x00, 0x90, 60, 100};
    for (size_t i = 1; i < notes; ++i) {
        uint8_t key = static_cast<uint8_t>(40 + (i * 7) % 50);
        t.insert(t.end(), {static_cast<uint8_t>(i % 4 == 0 ? 12 : 0), key, 100});
    }
    for (size_t i = 0; i < notes; ++i) {
        uint8_t key = static_cast<uint8_t>(i == 0 ? 60 : 40 + (i * 7) % 50);
        t.insert(t.end(), {0, key, 0});
    }
    std::vector<uint8_t> f = {'M', 'T', 'h', 'd', 0,  0,   0,   6,   0,
                              0,   0,   1,   0,   96, 'M', 'T', 'r', 'k'};
    t.insert(t.end(), {0x00, 0xFF, 0x2F, 0x00});
    for (int i = 3; i >= 0; --i) f.push_back(static_cast<uint8_t>(t.size() >> (8 * i)));
    f.insert(f.end(), t.begin(), t.end());
    return f;
}

TEST(ImportMemory, OneGridAndOneStreamServeEverySpeed) {
#ifdef NO_HEAP_COUNT
    GTEST_SKIP() << "the heap is not counted under ThreadSanitizer";
#else
    struct Case {
        size_t notes;
        int64_t most_bytes;
        const char *cut; // what the import says of where it stopped reading
    };
    // A file of 1 MB; one of 16 MB, whose 12 hours no grid holds.
    const Case cases[] = {
        {170000, 16 << 20, ""},
        {2800000, 64 << 20,
         "the piece needs more than 8824 cells at speed 1 and the grid holds 5769: kept the "
         "first "}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.notes) + " notes");
        std::vector<uint8_t> file = dense_file(c.notes);
        int64_t before = heap_now.load();
        heap_peak.store(before);
        exchange::Imported r = exchange::import_midi(file, 0);
        int64_t peak = heap_peak.load() - before;
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_LE(peak, c.most_bytes) << file.size() << " bytes of file";
        RecordProperty("peak_bytes_" + std::to_string(file.size()), std::to_string(peak));
        EXPECT_EQ(r.cut, *c.cut != 0);
        if (*c.cut) {
            ASSERT_GE(r.changes.size(), 2u);
            EXPECT_EQ(r.changes[1].rfind(c.cut, 0), 0u) << r.changes[1];
        }
    }
#endif
}

// What a song sounds, as (Hz, ms) on the fast tick, rests 0.
std::vector<std::pair<int, double>> sounds_of(const std::vector<uint8_t> &song) {
    std::vector<std::pair<int, double>> out;
    files::Settings settings;
    std::vector<Pair> pairs;
    EXPECT_TRUE(files::read_song_bytes(song, settings, pairs));
    for (Pair p : pairs) {
        int f = p.freq > 5 ? p.freq : 0;
        double ms = (p.ticks > 0 ? p.ticks : 1) * 119000.0 / 1193182;
        if (!out.empty() && out.back().first == f)
            out.back().second += ms;
        else
            out.push_back({f, ms});
    }
    return out;
}

TEST(TuneLines, GrubAndBeepLinesAsPeopleWriteThem) {
    struct Case {
        const char *what;
        std::string text;
        std::vector<std::pair<int, double>> sounds; // as the client plays them
    };
    const Case cases[] = {
        {"the example line of /etc/default/grub, among its settings",
         "# If you change this file, run 'update-grub' afterwards.\n"
         "GRUB_DEFAULT=0\nGRUB_TIMEOUT=5\n"
         "GRUB_CMDLINE_LINUX_DEFAULT=\"quiet\"\n"
         "# Uncomment to get a beep at grub start\n"
         "#GRUB_INIT_TUNE=\"480 440 1\"\n"
         "GRUB_INIT_TUNE=\"480 440 1\"\n",
         {{440, 126}}}, // 60000 / 480 ms, and the one GRUB's loop adds
        {"a tune in single quotes, a rest, and numbers in hex and octal",
         "GRUB_INIT_TUNE='0x1E0 523 2 0 1 659 2 0670 4'\n",
         {{523, 251}, {0, 126}, {659, 251}, {440, 501}}},
        {"the arguments of play, as grub.cfg holds them",
         "play 600 262 2 294 2 330 4 262 2\n",
         {{262, 201}, {294, 201}, {330, 401}, {262, 201}}},
        {"a beep script: continued lines, repeats and delays",
         "#!/bin/sh\n"
         "beep -f 262 -l 150 -D 50 \\\n"
         "     -n -f 330 -l 100 -r 2 -d 50 \\\n"
         "     --new -f392 -l 300\n",
         {{262, 150}, {0, 50}, {330, 100}, {0, 50}, {330, 100}, {392, 300}}},
        {"sleep first, then beeps in two commands",
         "sleep 0.5; beep -l 200 -f 440\nsleep 1 && beep -f 880 -l 100 -D 100 -n -f 440\n",
         {{0, 500}, {440, 200}, {0, 1000}, {880, 100}, {0, 100}, {440, 200}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> text(c.text.begin(), c.text.end());
        ASSERT_TRUE(exchange::is_tune_text(text));
        exchange::Imported r = exchange::import_line(text, 0);
        ASSERT_TRUE(r.ok) << r.error;
        std::vector<std::pair<int, double>> got = sounds_of(r.song);
        ASSERT_EQ(got.size(), c.sounds.size()) << r.changes[0];
        double at_want = 0, at_got = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].first, c.sounds[i].first) << i;
            at_want += c.sounds[i].second, at_got += got[i].second;
            // Every boundary on a cell: within half of one.
            double half_cell = playback::cell_ticks(r.settings.speed) * 119000.0 / 1193182 / 2;
            EXPECT_NEAR(at_got, at_want, half_cell + 1) << i << " " << r.changes[0];
        }
    }
}

TEST(TuneLines, PitchesOffTheNoteScaleGetAUserScale) {
    // 300, 450, 600 and 900 Hz: steps of 150 from 300; 15 rows at least.
    std::string line = "GRUB_INIT_TUNE=\"60000 300 99 450 99 600 99 900 199\"\n";
    exchange::Imported r = exchange::import_line({line.begin(), line.end()}, 0);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.settings.scale_mode, 2);
    EXPECT_EQ(r.settings.scale_low, 300);
    EXPECT_EQ(r.settings.scale_step, 150);
    EXPECT_EQ(r.settings.scale_high, 300 + 14 * 150);
    EXPECT_NE(r.changes[0].find("300 to 2400 Hz in steps of 150"), std::string::npos)
        << r.changes[0];
    // Too many steps for 96 rows: the pitches go to the nearest row.
    std::string wide = "beep -f 100 -l 50 -n -f 101 -l 50 -n -f 5000 -l 50\n";
    exchange::Imported w = exchange::import_line({wide.begin(), wide.end()}, 0);
    ASSERT_TRUE(w.ok) << w.error;
    EXPECT_EQ(w.settings.scale_mode, 2);
    EXPECT_LE(files::rows_for(w.settings), song::max_grid_rows);
    EXPECT_TRUE(files::settings_fit(w.settings));
    EXPECT_NE(std::find(w.changes.begin(), w.changes.end(),
                        "2 notes moved to the nearest pitch of the scale"),
              w.changes.end());
}

TEST(TuneLines, WhatIsNoTuneIsRefusedWithItsReason) {
    struct Case {
        std::string text, why;
    };
    const Case cases[] = {
        {"GRUB_INIT_TUNE=\"\"\n", "holds a GRUB tune without a tempo"},
        {"GRUB_INIT_TUNE=\"480 440\"\n", "holds a GRUB tune with a pitch and no beats at its end"},
        {"GRUB_INIT_TUNE=\"480 440 x\"\n", "holds \"x\" where a GRUB tune has a number"},
        {"beep -f 440 -q\n", "holds \"-q\", which beep does not take"},
        {"beep -f high\n", "holds \"high\" where a beep frequency goes"},
        {"beep -f 440 -l\n", "holds a beep option -l without its value"},
        {"beep -f 40000 -l 10\n", "holds -f 40000, more than beep takes (20000 Hz)"},
        {"beep -f 440 -l 300001\n", "holds -l 300001, more than beep takes (300000 ms)"},
        {"echo hello\n", "holds \"echo\", neither a GRUB tune nor a beep command"},
        {"GRUB_INIT_TUNE=\"480 0 4\"\n", "holds no notes"},
        {"beep -f 0 -l 100\n", "holds no notes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        exchange::Imported r = exchange::import_line({c.text.begin(), c.text.end()}, 0);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.why);
        EXPECT_TRUE(r.song.empty());
    }
}

} // namespace
