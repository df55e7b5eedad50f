// Songs to and from other programs: each export read back and held against
// the compiled note stream, the MIDI import on files made by csvmidi, and
// the command line's way with both.
#include "exchange/command_line.hpp"
#include "exchange/line_import.hpp"
#include "exchange/midi_import.hpp"
#include "exchange/timeline.hpp"
#include "files/song_file.hpp"
#include "playback/compiler.hpp"
#include "playback/note_stream.hpp"
#include "song/grid.hpp"
#include "song/pitch.hpp"
#include "support/audio_analysis.hpp"
#include "support/testing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using files::Pair;
using testing_support::read_file;
using testing_support::ScratchDir;
using testing_support::write_file;

// Where the speaker changes: from `ms` on it sounds `freq` (0 silent).
struct Edge {
    double ms;
    int freq;
};

// Milliseconds of `ticks` fast ticks, as the timer runs them.
double tick_ms(double ticks) {
    return ticks * 119 * 1000 / 1193182;
}

// The compiled stream as the player sounds it, worked out from the pairs
// alone: each pair lasts its ticks (one when 0) of 119 / 1193182 s; the
// end is the last edge.
std::vector<Edge> stream_edges(const std::vector<Pair> &pairs) {
    std::vector<Edge> edges;
    int64_t at = 0;
    for (Pair p : pairs) {
        int f = p.freq > 5 ? p.freq : 0;
        if (edges.empty() || edges.back().freq != f) edges.push_back({tick_ms(at), f});
        at += p.ticks > 0 ? p.ticks : 1;
    }
    while (!edges.empty() && edges.back().freq == 0) edges.pop_back();
    if (!edges.empty()) edges.push_back({tick_ms(at), 0});
    return edges;
}

// Adds a tone or rest to an edge list read back from an export.
void add(std::vector<Edge> &edges, double &at, int freq, double ms) {
    if (ms <= 0) return;
    if (edges.empty() || edges.back().freq != freq) edges.push_back({at, freq});
    at += ms;
}
void close(std::vector<Edge> &edges, double at) {
    while (!edges.empty() && edges.back().freq == 0) edges.pop_back();
    if (!edges.empty()) edges.push_back({at, 0});
}

// A GRUB_INIT_TUNE line played as GRUB's play command plays it, starting
// `t0` ms into a millisecond: tempo and words read with strtoul and kept in
// 16 bits, pitch 65535 the end, the speaker held within 20 to 20000 Hz, and
// each note waited for while the millisecond counter is at or below
// now + 60000 x duration / tempo.
std::vector<Edge> grub_edges(const std::string &text, double t0 = 0) {
    const std::string head = "GRUB_INIT_TUNE=\"";
    EXPECT_EQ(text.rfind(head, 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 2), "\"\n");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    std::istringstream in(text.substr(head.size(), text.size() - head.size() - 2));
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    EXPECT_EQ(words.size() % 2, 1u);
    unsigned long tempo = std::strtoul(words[0].c_str(), nullptr, 0);
    std::vector<Edge> edges;
    double t = t0;
    for (size_t i = 1; i + 1 < words.size(); i += 2) {
        auto pitch = static_cast<uint16_t>(std::strtoul(words[i].c_str(), nullptr, 0));
        auto duration = static_cast<uint16_t>(std::strtoul(words[i + 1].c_str(), nullptr, 0));
        if (pitch == 65535) break;
        int sounds = pitch == 0 ? 0 : std::clamp<int>(pitch, 20, 20000);
        uint64_t to = static_cast<uint64_t>(std::floor(t)) + 60000ull * duration / tempo;
        double end = static_cast<double>(to + 1); // the first ms the counter passes `to`
        add(edges, t, sounds, end - t);
    }
    close(edges, t);
    // From the first note's start, as the stream counts.
    for (Edge &e : edges) e.ms -= t0;
    return edges;
}

// A line of beep commands as beep 1.4.9 reads them, with its limits: -f up
// to 20000, -l, -d and -D up to 300000; a tone of -l ms, then -D ms of
// delay; -n a new tone with the defaults; sleep between commands.
std::vector<Edge> beep_edges(const std::string &text) {
    std::vector<Edge> edges;
    double at = 0;
    std::stringstream commands(text);
    for (std::string command; std::getline(commands, command, ';');) {
        std::istringstream in(command);
        std::string w;
        if (!(in >> w)) continue;
        if (w == "sleep") {
            double s = 0;
            in >> s;
            if (edges.empty()) edges.push_back({0, 0});
            add(edges, at, 0, s * 1000);
            continue;
        }
        EXPECT_EQ(w, "beep");
        double f = 440, length = 200, delay = 100;
        bool end_delay = false;
        auto play = [&] {
            add(edges, at, static_cast<int>(f), length);
            if (end_delay) add(edges, at, 0, delay);
        };
        while (in >> w) {
            if (w == "-n" || w == "--new") {
                play();
                f = 440, length = 200, delay = 100, end_delay = false;
                continue;
            }
            double v = 0;
            in >> v;
            if (w == "-f") {
                EXPECT_LE(v, 20000) << "beep refuses the line";
                f = v;
            } else {
                EXPECT_LE(v, 300000) << "beep refuses the line: " << w << " " << v;
                if (w == "-l") length = v;
                if (w == "-D" || w == "-d") delay = v, end_delay = w == "-D";
            }
        }
        play();
    }
    close(edges, at);
    return edges;
}

// Whether Debian's beep takes every beep command of the line: with a
// device that cannot be opened, a line it parses ends in that complaint,
// one it refuses in its usage text.
void expect_beep_parses(const std::string &text) {
    std::stringstream commands(text);
    for (std::string command; std::getline(commands, command, ';');) {
        std::istringstream in(command);
        std::vector<std::string> words;
        for (std::string w; in >> w;) words.push_back(w);
        if (words.empty() || words[0] != "beep") continue;
        words.insert(words.begin() + 1, {"-e", "/nonexistent/beep-device"});
        std::vector<char *> argv;
        for (std::string &w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        // The suites run side by side in one folder: a name of this process's own.
        std::string said_path = "/tmp/zimbral-beep-" + std::to_string(getpid()) + ".err";
        pid_t child = fork();
        if (child == 0) {
            int fd = ::open(said_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 2);
            dup2(fd, 1);
            execvp("beep", argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        std::vector<uint8_t> said = read_file(said_path);
        unlink(said_path.c_str());
        std::string err(said.begin(), said.end());
        ASSERT_NE(err.find("Could not open /nonexistent/beep-device"), std::string::npos)
            << err.substr(0, 200);
        EXPECT_EQ(err.find("Usage"), std::string::npos);
    }
}

int run(const std::string &command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string text_of(const std::string &path) {
    std::vector<uint8_t> b = read_file(path);
    return {b.begin(), b.end()};
}

// A MIDI file as midicsv reads it: the edges and the pitch of every note,
// from key, bend and the bend range that RPN 0 sets.
struct MidiRead {
    std::vector<Edge> edges;
    std::vector<double> hz; // each note's exact pitch
    std::string title;
    int format = -1, tracks = 0;
    int program = -1;
};
MidiRead midi_edges(const std::string &path) {
    EXPECT_EQ(run("midicsv " + path + " midi.csv"), 0);
    std::istringstream in(text_of("midi.csv"));
    MidiRead r;
    double division = 0, tempo = 500000, range = 0, bend = 8192;
    int rpn_msb = 127, rpn_lsb = 127;
    std::string line;
    int sounding = -1;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        for (std::string cell; std::getline(ss, cell, ',');) {
            size_t a = cell.find_first_not_of(' ');
            f.push_back(a == std::string::npos ? "" : cell.substr(a));
        }
        const std::string &type = f[2];
        long tick = std::stol(f[1]);
        double ms = tick * tempo / division / 1000; // one tempo all through
        if (type == "Header") {
            r.format = std::stoi(f[3]);
            r.tracks = std::stoi(f[4]);
            division = std::stod(f[5]);
        } else if (type == "Tempo") {
            EXPECT_EQ(tick, 0);
            tempo = std::stod(f[3]);
        } else if (type == "Program_c") {
            EXPECT_EQ(tick, 0);
            r.program = std::stoi(f[4]);
        } else if (type == "Title_t") {
            r.title = f[3];
        } else if (type == "Control_c") {
            int c = std::stoi(f[4]), v = std::stoi(f[5]);
            if (c == 101) rpn_msb = v;
            if (c == 100) rpn_lsb = v;
            if (c == 6 && rpn_msb == 0 && rpn_lsb == 0) range = v;
        } else if (type == "Pitch_bend_c") {
            bend = std::stod(f[4]);
        } else if (type == "Note_on_c" && std::stoi(f[5]) > 0) {
            EXPECT_EQ(sounding, -1) << "one voice";
            sounding = std::stoi(f[4]);
            double key = sounding + (bend - 8192) / 8192 * range;
            r.hz.push_back(440 * std::exp2((key - 69) / 12));
            if (r.edges.empty() && ms > 0) r.edges.push_back({0, 0});
            // The pitch is checked from r.hz.
            if (!r.edges.empty() && r.edges.back().freq == 0 && r.edges.back().ms == ms)
                r.edges.back() = {ms, -1};
            else
                r.edges.push_back({ms, -1});
        } else if (type == "Note_off_c" || type == "Note_on_c") {
            EXPECT_EQ(std::stoi(f[4]), sounding);
            sounding = -1;
            r.edges.push_back({ms, 0});
        }
    }
    EXPECT_EQ(sounding, -1);
    return r;
}

// A grid of its own, built and compiled as the editor does.
struct Song : ::testing::Test {
    std::vector<uint8_t> grid = std::vector<uint8_t>(song::grid_bytes);
    std::vector<uint8_t> buffer = std::vector<uint8_t>(playback::file_mem_bytes);
    files::Settings settings = files::default_settings;

    void SetUp() override { start(files::default_settings); }
    void TearDown() override {
        song::reset_state();
        song::screen_mem = nullptr;
        playback::file_mem = nullptr;
    }
    void start(const files::Settings &s) {
        song::reset_state();
        settings = s;
        for (size_t i = 0; i < grid.size(); i += 2) {
            grid[i] = song::empty_char;
            grid[i + 1] = song::empty_attr;
        }
        song::screen_mem = grid.data();
        playback::file_mem = buffer.data();
        files::set_shape(s);
    }
    void note(int row, int32_t from, int32_t cells) {
        for (int32_t k = from; k < from + cells; ++k) {
            grid[row * song::row_bytes + 2 * k] = song::note_char;
            grid[row * song::row_bytes + 2 * k + 1] = song::note_attr;
        }
    }
    std::vector<Pair> compile() {
        playback::format_song();
        return files::stream_pairs(buffer.data(), buffer.size());
    }
    std::vector<uint8_t> song_file() { return files::song_file_bytes(settings, compile()); }

    // Notes of 1 to 5 cells over many rows, chords, gaps, and notes and
    // rests long enough to be split, over most of the grid.
    void long_song() {
        const int32_t d = files::cell_ticks(settings.speed);
        const int32_t split = 28000 / d + 1; // the cells at which a split comes
        const int32_t cells = song::row_bytes / 2 - 4, rows = song::grid_rows - 2;
        int32_t c = 0;
        for (int i = 0; c < cells - 8; ++i) {
            int row = 1 + (i * 7) % rows;
            bool room = c + 2 * split + 3 < cells - 200;
            if ((i == 4 || i == 60) && room) {
                note(row, c, 2 * split + 3); // split twice
                c += 2 * split + 3;
            } else if ((i == 7 || i == 30 || i == 45 || i == 80) && room) {
                c += split; // a rest split once
            } else {
                int len = 1 + i % 5;
                note(row, c, len);
                if (i % 4 == 1) note(1 + (row + 5) % rows, c, len + 2); // under a chord
                c += len + (i % 3 == 0 ? 1 + i % 2 : 0);                // gaps too short to split
            }
        }
    }
};

void expect_edges(const std::vector<Edge> &want, const std::vector<Edge> &got, double bound,
                  bool check_freq = true) {
    ASSERT_EQ(got.size(), want.size());
    double worst = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        worst = std::max(worst, std::fabs(got[i].ms - want[i].ms));
        ASSERT_LE(std::fabs(got[i].ms - want[i].ms), bound)
            << "edge " << i << " of " << want.size();
        ASSERT_EQ(got[i].freq != 0, want[i].freq != 0) << "edge " << i;
        if (check_freq) {
            ASSERT_EQ(got[i].freq, want[i].freq) << "edge " << i;
        }
    }
}

// A stream as the compiler writes it for a song of about 90 seconds at
// `speed`: short notes over many pitches with gaps, a note of 70 seconds
// (split every 2.8 s, a cell lost at each split), a rest of 4 seconds
// (split too), and short notes again.
std::vector<Pair> ninety_seconds(int speed) {
    const int32_t d = playback::cell_ticks(speed);
    const int32_t k = 28000 / d + 1; // the cells at which a split comes
    std::vector<Pair> p;
    auto note = [&](int16_t f, int32_t cells) {
        while (cells > k) {
            p.push_back({f, static_cast<int16_t>(k * d)});
            p.push_back({f, 0});
            cells -= k + 1;
        }
        if (cells > 0) p.push_back({f, static_cast<int16_t>(cells * d)});
    };
    auto rest = [&](int32_t cells) {
        for (; cells > k; cells -= k) p.push_back({0, static_cast<int16_t>(k * d)});
        if (cells > 0) p.push_back({0, static_cast<int16_t>(cells * d)});
    };
    auto tune = [&](int32_t cells) {
        for (int i = 0; cells > 0; ++i) {
            int32_t len = std::min(cells, speed == 1 ? 1 + i % 2 : 1 + i % 5);
            note(song::note_freqs[(i * 7) % 96] > 19 ? song::note_freqs[(i * 7) % 96] : 55, len);
            cells -= len;
            if (i % 3 == 0 && cells > 2) rest(1 + i % 2), cells -= 1 + i % 2;
        }
    };
    tune(8 * speed);
    note(440, 70 * speed * (k + 1) / k); // 70 s of it sound
    rest(4 * speed);
    tune(8 * speed);
    return p;
}

TEST_F(Song, EveryExportPlaysInItsClientAsThePlayerSoundsIt) {
    for (int speed : {1, 32, 250}) {
        SCOPED_TRACE("speed " + std::to_string(speed));
        std::vector<Pair> pairs = ninety_seconds(speed);
        ASSERT_LT(pairs.size(), 15000u);
        std::vector<Edge> want = stream_edges(pairs);
        ASSERT_GT(want.back().ms, 89000);

        exchange::Exported grub = exchange::export_grub(pairs);
        ASSERT_TRUE(grub.ok) << grub.error;
        // Wherever in its millisecond GRUB starts.
        for (double t0 : {0.0, 0.5, 0.999}) expect_edges(want, grub_edges(grub.bytes, t0), 1.0);
        // The 70 s note goes out in pieces of 65535 ms.
        EXPECT_NE(grub.bytes.find(" 440 65534 440 "), std::string::npos);

        exchange::Exported beep = exchange::export_beep(pairs);
        ASSERT_TRUE(beep.ok) << beep.error;
        expect_edges(want, beep_edges(beep.bytes), 1.0);
        expect_beep_parses(beep.bytes);

        ScratchDir dir;
        exchange::Exported midi = exchange::export_midi(pairs, "NINETY.ZMB");
        ASSERT_TRUE(midi.ok) << midi.error;
        write_file("ninety.mid", {midi.bytes.begin(), midi.bytes.end()});
        MidiRead r = midi_edges("ninety.mid");
        EXPECT_EQ(r.program, 80); // General MIDI's 81, the square lead
        expect_edges(want, r.edges, 0.1, false);
        size_t n = 0;
        for (const Edge &e : want)
            if (e.freq) {
                ASSERT_LT(n, r.hz.size());
                EXPECT_LT(std::fabs(1200 * std::log2(r.hz[n++] / e.freq)), 1.0) << e.freq;
            }
    }
}

// Longer than beep's 300000 ms and GRUB's 65535 words: a note of 375 s and
// a rest of 400 s between two short notes, at speed 1.
TEST_F(Song, LongTonesAndRestsStayWithinWhatTheClientsTake) {
    std::vector<Pair> pairs;
    auto cells = [&](int16_t f, int n) {
        for (; n > 3; n -= 3) pairs.push_back({f, 30000});
        pairs.push_back({f, static_cast<int16_t>(n * 10000)});
    };
    cells(262, 1);
    cells(440, 375);
    cells(0, 400);
    cells(523, 2);
    std::vector<Edge> want = stream_edges(pairs);
    exchange::Exported beep = exchange::export_beep(pairs);
    ASSERT_TRUE(beep.ok);
    EXPECT_NE(beep.bytes.find("-f 440 -l 300000 -n -f 440 -l 74000; "), std::string::npos)
        << beep.bytes;
    EXPECT_NE(beep.bytes.find("; sleep 398.934; beep -f 523 -l 1994\n"), std::string::npos)
        << beep.bytes;
    expect_edges(want, beep_edges(beep.bytes), 1.0);
    expect_beep_parses(beep.bytes);
    exchange::Exported grub = exchange::export_grub(pairs);
    ASSERT_TRUE(grub.ok);
    expect_edges(want, grub_edges(grub.bytes), 1.0);
}

TEST_F(Song, EveryExportKeepsTheCompiledStreamsTiming) {
    for (int16_t speed : {1, 32, 250}) {
        SCOPED_TRACE("speed " + std::to_string(speed));
        start({0, 3, 5, 0, speed});
        long_song();
        std::vector<Pair> pairs = compile();
        // The song holds both kinds of split.
        bool note_split = false, rest_split = false;
        for (size_t i = 1; i < pairs.size(); ++i) {
            note_split |= pairs[i].freq != 0 && pairs[i].ticks == 0;
            rest_split |= pairs[i].freq == 0 && pairs[i - 1].freq == 0;
        }
        ASSERT_TRUE(note_split && rest_split);
        std::vector<Edge> want = stream_edges(pairs);
        ASSERT_GT(want.size(), 100u);

        exchange::Exported grub = exchange::export_grub(pairs);
        ASSERT_TRUE(grub.ok) << grub.error;
        expect_edges(want, grub_edges(grub.bytes), 1.0);

        exchange::Exported beep = exchange::export_beep(pairs);
        ASSERT_TRUE(beep.ok) << beep.error;
        expect_edges(want, beep_edges(beep.bytes), 1.0);

        ScratchDir dir;
        exchange::Exported midi = exchange::export_midi(pairs, "LONG.ZMB");
        ASSERT_TRUE(midi.ok) << midi.error;
        write_file("long.mid", {midi.bytes.begin(), midi.bytes.end()});
        MidiRead r = midi_edges("long.mid");
        EXPECT_EQ(r.format, 0);
        EXPECT_EQ(r.tracks, 1);
        EXPECT_EQ(r.title, "\"LONG.ZMB\"");
        expect_edges(want, r.edges, 0.1, false);
        size_t n = 0;
        for (const Edge &e : want)
            if (e.freq) {
                ASSERT_LT(n, r.hz.size());
                EXPECT_LT(std::fabs(1200 * std::log2(r.hz[n++] / e.freq)), 1.0) << e.freq;
            }
    }
}

TEST_F(Song, LeadingRestsAndUserScalePitches) {
    // A user scale of 55 Hz steps, starting after a rest of 43 cells.
    start({2, 55, 2640, 55, 32});
    for (int r = 1; r <= song::grid_rows - 2; ++r) note(r, 40 + 3 * r, 2);
    std::vector<Pair> pairs = compile();
    ASSERT_EQ(pairs[0].freq, 0);
    std::vector<Edge> want = stream_edges(pairs);

    exchange::Exported beep = exchange::export_beep(pairs);
    ASSERT_TRUE(beep.ok);
    EXPECT_EQ(beep.bytes.rfind("sleep 1.338; beep -f 55 -l 62 ", 0), 0u) << beep.bytes;
    expect_edges(want, beep_edges(beep.bytes), 1.0);
    exchange::Exported grub = exchange::export_grub(pairs);
    EXPECT_EQ(grub.bytes.rfind("GRUB_INIT_TUNE=\"60000 0 1338 55 61 ", 0), 0u) << grub.bytes;
    expect_edges(want, grub_edges(grub.bytes), 1.0);

    ScratchDir dir;
    exchange::Exported midi = exchange::export_midi(pairs, "USER.ZMB");
    write_file("user.mid", {midi.bytes.begin(), midi.bytes.end()});
    MidiRead r = midi_edges("user.mid");
    expect_edges(want, r.edges, 0.1, false);
    ASSERT_EQ(r.hz.size(), 48u);
    for (size_t i = 0; i < r.hz.size(); ++i)
        EXPECT_LT(std::fabs(1200 * std::log2(r.hz[i] / (55.0 * (i + 1)))), 1.0) << i;
}

TEST_F(Song, SongsAFormatCannotCarryAreRefused) {
    struct Case {
        const char *what;
        files::Settings settings;
        int row;
        bool grub, beep, midi;
        int first_row = 2; // a pitch every format takes, first; 0 for none
    };
    const Case cases[] = {
        {"25000 Hz: beyond all three", {2, 1000, 25000, 1000, 32}, 25, false, false, false},
        {"7 Hz: below GRUB's 20 and MIDI's lowest key bent down",
         {2, 7, 1207, 50, 32},
         1,
         false,
         true,
         false},
        {"19 Hz, octave 1 of the note scale: below GRUB",
         {0, 1, 2, 0, 32},
         4,
         false,
         true,
         true,
         20},
        {"20000 Hz: GRUB's highest, not beep's",
         {2, 19000, 20400, 100, 32},
         11,
         true,
         false,
         false,
         0},
        {"12543 Hz, MIDI's top key, bends up", {2, 7543, 12543, 200, 32}, 26, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start(c.settings);
        if (c.first_row) note(c.first_row, 0, 2);
        note(c.row, 10, 3);
        std::vector<Pair> pairs = compile();
        exchange::Exported g = exchange::export_grub(pairs), b = exchange::export_beep(pairs),
                           m = exchange::export_midi(pairs, "X.ZMB");
        EXPECT_EQ(g.ok, c.grub) << g.error;
        EXPECT_EQ(b.ok, c.beep) << b.error;
        EXPECT_EQ(m.ok, c.midi) << m.error;
        // The note that does not fit, by pitch and time (10 cells of 312
        // ticks in).
        const std::string named = std::to_string(song::row_freq[c.row - 1]) + " Hz at 0.311 s ";
        for (const auto *e : {&g, &b, &m})
            if (!e->ok) {
                EXPECT_TRUE(e->bytes.empty());
                EXPECT_EQ(e->error.rfind(named, 0), 0u) << e->error << " / " << named;
            }
    }
    // An empty song has nothing for GRUB or beep to play.
    start(files::default_settings);
    EXPECT_FALSE(exchange::export_grub(compile()).ok);
    EXPECT_FALSE(exchange::export_beep(compile()).ok);
}

TEST_F(Song, ImportsOfTheExportsGiveTheSameSong) {
    struct Case {
        files::Settings settings;
        int low_row, high_row;
        bool long_ones; // a note and a rest long enough to be split
    };
    // Notes in the scale's lowest and highest octave, an odd cell in.
    const Case cases[] = {{{0, 3, 5, 0, 32}, 1, 36, false},  {{0, 1, 2, 0, 7}, 2, 23, false},
                          {{0, 4, 8, 0, 100}, 3, 60, false}, {{0, 1, 8, 0, 250}, 1, 96, false},
                          {{0, 3, 5, 0, 32}, 1, 36, true},   {{0, 2, 4, 0, 5}, 4, 30, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE("speed " + std::to_string(c.settings.speed) + (c.long_ones ? ", split" : ""));
        start(c.settings);
        const int32_t d = playback::cell_ticks(c.settings.speed), split = 28000 / d + 1;
        note(c.low_row, 1, 1);
        int32_t at = 3;
        for (int i = 0; i < 60; ++i) {
            int row = c.low_row + (i * 5) % (c.high_row - c.low_row + 1);
            int len = c.long_ones && i == 20 ? 2 * split + 5 : 1 + i % 4;
            note(row, at, len);
            at += len + (i % 3 == 0 ? 2 : 0) + (c.long_ones && i == 40 ? split + 3 : 0);
        }
        note(c.high_row, at + 7, 2);
        std::vector<uint8_t> bytes = song_file();
        std::vector<Pair> pairs = compile();
        // MIDI, GRUB and beep: the import finds the song's own speed and
        // scale, and comes back with the same bytes.
        exchange::Exported midi = exchange::export_midi(pairs, "SONG.ZMB");
        ASSERT_TRUE(midi.ok);
        exchange::Imported back = exchange::import_midi({midi.bytes.begin(), midi.bytes.end()}, 0);
        ASSERT_TRUE(back.ok) << back.error;
        EXPECT_EQ(back.song, bytes) << back.changes[0];
        EXPECT_EQ(back.changes.size(), c.long_ones ? 2u : 1u) << back.changes.back();
        for (auto format : {exchange::export_grub, exchange::export_beep}) {
            exchange::Exported line = format(pairs);
            if (!line.ok) { // GRUB does not sound octave 1's 17 Hz
                EXPECT_EQ(c.settings.scale_low, 1) << line.error;
                continue;
            }
            exchange::Imported in =
                exchange::import_line({line.bytes.begin(), line.bytes.end()}, c.settings.speed);
            ASSERT_TRUE(in.ok) << in.error;
            files::Settings s;
            std::vector<Pair> again;
            ASSERT_TRUE(files::read_song_bytes(in.song, s, again));
            // The same line again; without a speed given, the speed the
            // import finds plays it the same.
            EXPECT_EQ(format(again).bytes, line.bytes) << in.changes[0];
            if (!c.long_ones) {
                in = exchange::import_line({line.bytes.begin(), line.bytes.end()}, 0);
                ASSERT_TRUE(files::read_song_bytes(in.song, s, again));
                EXPECT_EQ(format(again).bytes, line.bytes) << in.changes[0];
            }
        }
    }
}

// A format 0 MIDI file of one track holding these bytes, at 96 ticks a
// quarter; its track data start at byte 22.
std::vector<uint8_t> smf(std::vector<uint8_t> track) {
    std::vector<uint8_t> f = {'M', 'T', 'h', 'd', 0,   0,   0,   6, 0, 0, 0,
                              1,   0,   96,  'M', 'T', 'r', 'k', 0, 0, 0, 0};
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    f[21] = static_cast<uint8_t>(track.size());
    f.insert(f.end(), track.begin(), track.end());
    return f;
}

// The command line, as a user runs it.
struct CommandLine : ::testing::Test {
    ScratchDir dir;
    std::string zimbral = ZIMBRAL_BINARY;
    std::string built = std::filesystem::path(ZIMBRAL_BINARY).parent_path().string();
    std::string data = std::string(ZIMBRAL_SOURCE_DIR) + "/tests/data/";

    // zimbral with these arguments: the exit status, standard output and
    // error in `said`.
    int zimbral_says(const std::string &args, std::string &said) {
        int rc = run(zimbral + " " + args + " > said.txt 2>&1");
        said = text_of("said.txt");
        std::filesystem::remove("said.txt");
        return rc;
    }
    std::vector<std::string> names() {
        std::vector<std::string> n;
        for (const auto &e : std::filesystem::directory_iterator("."))
            n.push_back(e.path().filename().string());
        std::sort(n.begin(), n.end());
        return n;
    }
};

TEST_F(CommandLine, DemoSongsGoOutAndComeBackUnchanged) {
    std::string said;
    for (const char *demo : {"DEMO1", "DEMO2"}) {
        std::string song = built + "/" + demo;
        ASSERT_EQ(zimbral_says("--export midi " + song + " demo.mid", said), 0) << said;
        ASSERT_EQ(zimbral_says("--export grub " + song + ".ZMB demo.grub", said), 0) << said;
        ASSERT_EQ(zimbral_says("--export beep " + song + " demo.beep", said), 0) << said;
        ASSERT_EQ(zimbral_says("--export wav " + song + " demo.wav", said), 0) << said;
        ASSERT_EQ(zimbral_says("--render " + song + ".ZMB render.wav", said), 0) << said;
        EXPECT_EQ(read_file("demo.wav"), read_file("render.wav"));
        files::Settings s;
        std::vector<Pair> pairs;
        ASSERT_TRUE(files::read_song_bytes(read_file(song + ".ZMB"), s, pairs));
        std::vector<Edge> want = stream_edges(pairs);
        expect_edges(want, grub_edges(text_of("demo.grub")), 1.0);
        expect_edges(want, beep_edges(text_of("demo.beep")), 1.0);
        expect_edges(want, midi_edges("demo.mid").edges, 0.1, false);
    }
    // DEMO1 is a note scale: at its own speed it comes back byte for byte.
    ASSERT_EQ(zimbral_says("--export midi " + built + "/DEMO1.ZMB demo.mid", said), 0);
    ASSERT_EQ(zimbral_says("--import demo.mid back --speed 50", said), 0) << said;
    EXPECT_EQ(said,
              "demo.mid -> back.ZMB: speed 50 (as asked): keeps 100 % of the melody; octaves 4 "
              "to 6\n");
    EXPECT_EQ(read_file("back.ZMB"), read_file(built + "/DEMO1.ZMB"));
}

TEST_F(CommandLine, ExportsThatCannotBeMadeWriteNothing) {
    std::string said;
    write_file("NOTSONG.ZMB", {'h', 'e', 'l', 'l', 'o'});
    write_file("HIGH.ZMB",
               files::song_file_bytes({2, 1000, 25000, 1000, 32}, {{25000, 936}, {1000, 312}}));
    struct Case {
        std::string args, message;
    };
    const Case cases[] = {
        {"--export midi NOTSONG out.mid", "zimbral: NOTSONG.ZMB is not a song file\n"},
        {"--export midi HIGH out.mid",
         "zimbral: HIGH.ZMB does not fit midi: 25000 Hz at 0.000 s is higher than MIDI plays; "
         "nothing written\n"},
        {"--export beep HIGH.ZMB out.beep",
         "zimbral: HIGH.ZMB does not fit beep: 25000 Hz at 0.000 s is higher than beep plays; "
         "nothing written\n"},
        {"--export grub HIGH out.grub",
         "zimbral: HIGH.ZMB does not fit grub: 25000 Hz at 0.000 s is outside GRUB's 20 to "
         "20000 Hz; nothing written\n"},
        {"--export mp3 HIGH out.mp3",
         "zimbral: unknown export format 'mp3' (grub, beep, midi or wav)\n"},
        {"--export grub MISSING out.grub",
         "zimbral: cannot read MISSING.ZMB: No such file or directory\n"},
        {"--export grub HIGH", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(zimbral_says(c.args, said), 1);
        if (!c.message.empty()) {
            EXPECT_EQ(said, c.message);
        }
        EXPECT_EQ(names(), (std::vector<std::string>{"HIGH.ZMB", "NOTSONG.ZMB"}));
    }
    // What GRUB sounds goes out: 3 cells of 312 ticks, then one.
    write_file("FITS.ZMB",
               files::song_file_bytes({2, 1000, 20000, 1000, 32}, {{20000, 936}, {1000, 312}}));
    EXPECT_EQ(zimbral_says("--export grub FITS out.grub", said), 0);
    EXPECT_EQ(text_of("out.grub"), "GRUB_INIT_TUNE=\"60000 20000 93 1000 30\"\n");
}

TEST_F(CommandLine, SongsLongerThanThePlayersBufferAreCutAndSaid) {
    // 18,000 tones of 40 ticks: the buffer holds 14,999 of them.
    std::vector<Pair> pairs;
    for (int i = 0; i < 18000; ++i) pairs.push_back({static_cast<int16_t>(i % 2 ? 523 : 440), 40});
    write_file("LONG.ZMB", files::song_file_bytes({0, 3, 5, 0, 250}, pairs));
    // 599,960 ticks of 720,000: 59.836 s of 71.808 s.
    const std::string cut = "zimbral: LONG.ZMB is longer than the player's buffer: kept 59.8 s of "
                            "71.8 s\n";
    std::string said;
    for (const char *format : {"grub", "beep", "midi", "wav"}) {
        SCOPED_TRACE(format);
        EXPECT_EQ(zimbral_says(std::string("--export ") + format + " LONG out", said), 0);
        EXPECT_EQ(said, cut);
    }
    EXPECT_EQ(zimbral_says("--render LONG render.wav", said), 0);
    EXPECT_EQ(said, cut);
    EXPECT_EQ(read_file("out"), read_file("render.wav"));
    // What the player plays of it.
    std::vector<Pair> kept(pairs.begin(), pairs.begin() + 14999);
    ASSERT_EQ(zimbral_says("--export grub LONG out.grub", said), 0);
    expect_edges(stream_edges(kept), grub_edges(text_of("out.grub")), 1.0);
}

TEST_F(CommandLine, ImportsMidiFilesFromCsvmidi) {
    struct Case {
        const char *source;
        const char *csvmidi_flags;
        files::Settings settings;
        std::vector<Pair> pairs;
        std::vector<std::string> said;
    };
    // Quarters of 0.5 s are 5013.4 fast ticks: speed 2's cells of 5000
    // ticks fall 0.27 % behind, and 51's of 196 keep up, 25 or 26 of them
    // a quarter.
    const std::vector<Pair> melody = {{262, 5096}, {294, 4900}, {330, 9996}, {0, 5096},
                                      {392, 4900}, {523, 5096}, {131, 5096}};
    const Case cases[] = {
        // Format 0, written with running status and without.
        {"melody_format0", "", {0, 3, 5, 0, 51}, melody, {}},
        {"melody_format0", "-x", {0, 3, 5, 0, 51}, melody, {}},
        // Format 1: the tempo halves the quarter at tick 384 in the first
        // track; the bass of the third is always under the melody.
        {"tracks_format1",
         "",
         {0, 4, 5, 0, 53},
         {{262, 5076},
          {294, 4888},
          {330, 5076},
          {349, 5076},
          {392, 2444},
          {440, 2444},
          {494, 2632},
          {523, 2444}},
         {"  2 notes dropped: a higher note sounded all through (one voice)"}},
        // A chord keeps its top note; the drum is no pitch; key 120 comes
        // down an octave to C 4186 Hz.
        {"chord_format0",
         "",
         {0, 5, 8, 0, 5},
         {{392, 6000}, {440, 6000}, {4186, 6000}},
         {"  1 note moved by octaves into octaves 1 to 8", "  1 drum note of channel 10 left out",
          "  2 notes dropped: a higher note sounded all through (one voice)"}},
        // RPN 0 widens the bend to 12 semitones: A bent up a semitone is
        // A sharp; bent 44 cents it is no note and goes to the nearest, A.
        {"bend_format0",
         "",
         {0, 5, 6, 0, 2},
         {{466, 5000}, {440, 5000}},
         {"  1 note retuned by more than 25 cents to the nearest note"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.source) + " " + c.csvmidi_flags);
        ASSERT_EQ(
            run(std::string("csvmidi ") + c.csvmidi_flags + " " + data + c.source + ".csv in.mid"),
            0);
        std::string said;
        ASSERT_EQ(zimbral_says("--import in.mid TUNE", said), 0) << said;
        char first[128];
        std::snprintf(first, sizeof first,
                      "in.mid -> TUNE.ZMB: speed %d: keeps %s %% of the melody; octaves %d to %d\n",
                      c.settings.speed, c.settings.speed == 2 ? "100" : "99", c.settings.scale_low,
                      c.settings.scale_high);
        std::string want = first;
        for (const std::string &line : c.said) want += line + "\n";
        EXPECT_EQ(said, want);
        EXPECT_EQ(read_file("TUNE.ZMB"), files::song_file_bytes(c.settings, c.pairs));
    }
    // Running status makes a shorter file of the same music.
    ASSERT_EQ(run("csvmidi " + data + "melody_format0.csv a.mid"), 0);
    ASSERT_EQ(run("csvmidi -x " + data + "melody_format0.csv b.mid"), 0);
    EXPECT_LT(read_file("a.mid").size(), read_file("b.mid").size());
    // A speed asked for is taken as it is.
    std::string said;
    ASSERT_EQ(zimbral_says("--import a.mid FAST.ZMB --speed 8", said), 0) << said;
    EXPECT_EQ(said, "a.mid -> FAST.ZMB: speed 8 (as asked): keeps 99 % of the melody; octaves 3 "
                    "to 5\n");
}

TEST_F(CommandLine, BrokenMidiFilesAreRefusedAndNothingIsWritten) {
    ASSERT_EQ(run("csvmidi " + data + "tracks_format1.csv whole.mid"), 0);
    std::vector<uint8_t> whole = read_file("whole.mid");
    struct Case {
        std::string what;
        std::vector<uint8_t> bytes;
        std::string message;
    };
    std::vector<uint8_t> format2 = whole;
    format2[9] = 2;
    const Case cases[] = {
        {"text",
         {'h', 'e', 'l', 'l', 'o', '\n'},
         "holds \"hello\", neither a GRUB tune nor a beep command"},
        {"binary", {0x01, 0x02, 'h', 'i'}, "is not a MIDI file"},
        {"empty", {}, "is not a MIDI file"},
        {"cut in the header", {whole.begin(), whole.begin() + 10}, "is cut short"},
        {"cut in the last track", {whole.begin(), whole.end() - 5}, "is cut short"},
        {"cut between tracks", {whole.begin(), whole.begin() + 14 + 8 + 11}, "is cut short"},
        {"format 2", format2, "is a MIDI file of format 2; only formats 0 and 1 are read"},
        {"a data byte before any status", smf({0x00, 0x3C, 0x64, 0x60, 0x3C, 0x00}),
         "holds data where an event should start (track 1, byte 23)"},
        {"a system message in a track",
         smf({0x00, 0x90, 0x3C, 0x64, 0x10, 0xF8, 0x60, 0x80, 0x3C, 0x00}),
         "holds an event a MIDI file cannot hold (0xF8, track 1, byte 27)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        write_file("bad.mid", c.bytes);
        std::string said;
        EXPECT_EQ(zimbral_says("--import bad.mid OUT", said), 1);
        EXPECT_EQ(said, "zimbral: bad.mid " + c.message + "; nothing written\n");
        EXPECT_FALSE(std::filesystem::exists("OUT.ZMB"));
    }
    // Two notes 6,000 seconds apart: no grid is that long. The song keeps
    // what fits and says how much.
    const std::string far = "0, 0, Header, 0, 1, 96\n1, 0, Start_track\n"
                            "1, 0, Note_on_c, 0, 60, 90\n1, 96, Note_off_c, 0, 60, 0\n"
                            "1, 1152000, Note_on_c, 0, 72, 90\n1, 1152096, Note_off_c, 0, 72, 0\n"
                            "1, 1152096, End_track\n0, 0, End_of_file\n";
    write_file("far.csv", {far.begin(), far.end()});
    ASSERT_EQ(run("csvmidi far.csv far.mid"), 0);
    std::string said;
    EXPECT_EQ(zimbral_says("--import far.mid OUT --speed 32", said), 0);
    // 6000.5 s are 6,016,523 fast ticks, 192,838 cells of 312. The grid's
    // 5769 cells hold the tune's first 181.5 s: its long rest is laid
    // shorter by the cells that the compiler's rest splits add back.
    EXPECT_EQ(said, "far.mid -> OUT.ZMB: speed 32 (as asked): keeps 50 % of the melody; octaves 4 "
                    "to 5\n  the piece needs 192838 cells at speed 32 and the grid holds 5769: "
                    "kept the first 181.5 s of 6000.5 s\n");
    files::Settings kept_settings;
    std::vector<Pair> kept_pairs;
    ASSERT_TRUE(files::read_song_bytes(read_file("OUT.ZMB"), kept_settings, kept_pairs));
    EXPECT_EQ(kept_pairs.size(), 1u); // the first note, 16 cells
    EXPECT_EQ(kept_pairs[0].ticks, 16 * 312);
    std::filesystem::remove("OUT.ZMB");
    EXPECT_EQ(zimbral_says("--import whole.mid OUT --speed 300", said), 1);
    EXPECT_EQ(said, "zimbral: --speed takes 1 to 250 cells a second\n");
    EXPECT_EQ(zimbral_says("--import whole.mid LONGERNAME.ZMB", said), 1);
    EXPECT_FALSE(std::filesystem::exists("OUT.ZMB"));
}

} // namespace
