// Songs to and from other programs: each export read back and held against
// the compiled note stream, the MIDI import on files made by csvmidi, and
// the command line's way with both.
#include "exchange/command_line.hpp"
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

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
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

// The compiled stream as the player sounds it, worked out from the pairs
// alone: each pair lasts its ticks (one when 0), 0.1 ms a tick; the end is
// the last edge.
std::vector<Edge> stream_edges(const std::vector<Pair> &pairs) {
    std::vector<Edge> edges;
    int64_t at = 0;
    for (Pair p : pairs) {
        int f = p.freq > 5 ? p.freq : 0;
        if (edges.empty() || edges.back().freq != f) edges.push_back({at / 10.0, f});
        at += p.ticks > 0 ? p.ticks : 1;
    }
    while (!edges.empty() && edges.back().freq == 0) edges.pop_back();
    if (!edges.empty()) edges.push_back({at / 10.0, 0});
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

std::vector<Edge> grub_edges(const std::string &text) {
    const std::string head = "GRUB_INIT_TUNE=\"";
    EXPECT_EQ(text.rfind(head, 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 2), "\"\n");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    std::istringstream in(text.substr(head.size(), text.size() - head.size() - 2));
    long tempo = 0, f = 0, beats = 0;
    in >> tempo;
    std::vector<Edge> edges;
    double at = 0;
    while (in >> f >> beats) {
        EXPECT_LE(f, 65535);
        EXPECT_LE(beats, 65535); // GRUB reads 16-bit numbers
        add(edges, at, static_cast<int>(f), 60000.0 * beats / tempo);
    }
    EXPECT_TRUE(in.eof());
    close(edges, at);
    return edges;
}

std::vector<Edge> beep_edges(const std::string &text) {
    std::istringstream in(text);
    std::vector<Edge> edges;
    double at = 0;
    std::string w;
    in >> w;
    if (w == "sleep") {
        double s = 0;
        in >> s >> w;
        EXPECT_EQ(w, ";"); // "sleep 1.250; beep": the ';' stands alone after >> of a number
        edges.push_back({0, 0});
        at = s * 1000;
        in >> w;
    }
    EXPECT_EQ(w, "beep");
    int f = 0;
    double length = 0;
    while (in >> w) {
        if (w == "-f") {
            in >> f;
        } else if (w == "-l") {
            in >> length;
            add(edges, at, f, length);
        } else if (w == "-D") {
            double delay = 0;
            in >> delay;
            add(edges, at, 0, delay);
        } else {
            EXPECT_EQ(w, "-n");
        }
    }
    close(edges, at);
    return edges;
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
        expect_edges(want, grub_edges(grub.bytes), 0.5);

        exchange::Exported beep = exchange::export_beep(pairs);
        ASSERT_TRUE(beep.ok) << beep.error;
        expect_edges(want, beep_edges(beep.bytes), 0.5);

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
    EXPECT_EQ(beep.bytes.rfind("sleep 1.342; beep -f 55 -l 62 ", 0), 0u) << beep.bytes;
    expect_edges(want, beep_edges(beep.bytes), 0.5);
    exchange::Exported grub = exchange::export_grub(pairs);
    EXPECT_EQ(grub.bytes.rfind("GRUB_INIT_TUNE=\"60000 0 1342 55 62 ", 0), 0u) << grub.bytes;
    expect_edges(want, grub_edges(grub.bytes), 0.5);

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
    };
    const Case cases[] = {
        {"25000 Hz: beyond beep and MIDI", {2, 1000, 25000, 1000, 32}, 25, true, false, false},
        {"7 Hz: below MIDI's lowest key bent down", {2, 7, 1207, 50, 32}, 1, true, true, false},
        {"12543 Hz, MIDI's top key, bends up", {2, 7543, 12543, 200, 32}, 26, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start(c.settings);
        note(c.row, 0, 3);
        std::vector<Pair> pairs = compile();
        exchange::Exported g = exchange::export_grub(pairs), b = exchange::export_beep(pairs),
                           m = exchange::export_midi(pairs, "X.ZMB");
        EXPECT_EQ(g.ok, c.grub);
        EXPECT_EQ(b.ok, c.beep) << b.error;
        EXPECT_EQ(m.ok, c.midi) << m.error;
        for (const auto *e : {&g, &b, &m})
            if (!e->ok) {
                EXPECT_TRUE(e->bytes.empty());
                EXPECT_NE(e->error.find("Hz"), std::string::npos) << e->error;
            }
    }
    // An empty song has nothing for GRUB or beep to play.
    start(files::default_settings);
    EXPECT_FALSE(exchange::export_grub(compile()).ok);
    EXPECT_FALSE(exchange::export_beep(compile()).ok);
}

TEST_F(Song, ImportOfTheMidiExportGivesTheSameSongBytes) {
    struct Case {
        files::Settings settings;
        int low_row, high_row;
    };
    // Notes in the scale's lowest and highest octave, an odd cell in.
    const Case cases[] = {{{0, 3, 5, 0, 32}, 1, 36},
                          {{0, 1, 2, 0, 7}, 2, 23},
                          {{0, 4, 8, 0, 100}, 3, 60},
                          {{0, 1, 8, 0, 250}, 1, 96}};
    for (const Case &c : cases) {
        SCOPED_TRACE("speed " + std::to_string(c.settings.speed));
        start(c.settings);
        note(c.low_row, 1, 1);
        int32_t at = 3;
        for (int i = 0; i < 60; ++i) {
            int row = c.low_row + (i * 5) % (c.high_row - c.low_row + 1);
            note(row, at, 1 + i % 4);
            at += 1 + i % 4 + (i % 3 == 0 ? 2 : 0);
        }
        note(c.high_row, at + 7, 2);
        std::vector<uint8_t> bytes = song_file();
        std::vector<Pair> pairs = compile();
        exchange::Exported midi = exchange::export_midi(pairs, "SONG.ZMB");
        ASSERT_TRUE(midi.ok);
        exchange::Imported back = exchange::import_midi({midi.bytes.begin(), midi.bytes.end()}, 0);
        ASSERT_TRUE(back.ok) << back.error;
        EXPECT_EQ(back.song, bytes);
        EXPECT_EQ(back.changes.size(), 1u) << back.changes.back();
    }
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
        expect_edges(want, grub_edges(text_of("demo.grub")), 0.5);
        expect_edges(want, beep_edges(text_of("demo.beep")), 0.5);
        expect_edges(want, midi_edges("demo.mid").edges, 0.1, false);
    }
    // DEMO1 is a note scale: at its own speed it comes back byte for byte.
    ASSERT_EQ(zimbral_says("--export midi " + built + "/DEMO1.ZMB demo.mid", said), 0);
    ASSERT_EQ(zimbral_says("--import demo.mid back --speed 50", said), 0) << said;
    EXPECT_EQ(said, "demo.mid -> back.ZMB: speed 50 (as asked), octaves 4 to 6\n");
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
         "zimbral: HIGH.ZMB does not fit midi: 25000 Hz is higher than MIDI plays; nothing "
         "written\n"},
        {"--export beep HIGH.ZMB out.beep",
         "zimbral: HIGH.ZMB does not fit beep: 25000 Hz is higher than beep plays; nothing "
         "written\n"},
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
    // GRUB takes any pitch.
    EXPECT_EQ(zimbral_says("--export grub HIGH out.grub", said), 0);
    EXPECT_EQ(text_of("out.grub"), "GRUB_INIT_TUNE=\"60000 25000 94 1000 31\"\n");
}

TEST_F(CommandLine, ImportsMidiFilesFromCsvmidi) {
    struct Case {
        const char *source;
        const char *csvmidi_flags;
        files::Settings settings;
        std::vector<Pair> pairs;
        std::vector<std::string> said;
    };
    const std::vector<Pair> melody = {{262, 5000}, {294, 5000}, {330, 10000}, {0, 5000},
                                      {392, 5000}, {523, 5000}, {131, 5000}};
    const Case cases[] = {
        // Format 0, written with running status and without.
        {"melody_format0", "", {0, 3, 5, 0, 2}, melody, {}},
        {"melody_format0", "-x", {0, 3, 5, 0, 2}, melody, {}},
        // Format 1: the tempo halves the quarter at tick 384 in the first
        // track; the bass of the third is always under the melody.
        {"tracks_format1",
         "",
         {0, 4, 5, 0, 4},
         {{262, 5000},
          {294, 5000},
          {330, 5000},
          {349, 5000},
          {392, 2500},
          {440, 2500},
          {494, 2500},
          {523, 2500}},
         {"  2 notes dropped: a higher note sounded all through (one voice)"}},
        // A chord keeps its top note; the drum is no pitch; key 120 comes
        // down an octave to C 4186 Hz.
        {"chord_format0",
         "",
         {0, 5, 8, 0, 5},
         {{392, 6000}, {440, 6000}, {4186, 6000}},
         {"  2 notes dropped: a higher note sounded all through (one voice)",
          "  1 note moved by octaves into octaves 1 to 8", "  1 drum note of channel 10 left out"}},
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
        char first[96];
        std::snprintf(first, sizeof first, "in.mid -> TUNE.ZMB: speed %d, octaves %d to %d\n",
                      c.settings.speed, c.settings.scale_low, c.settings.scale_high);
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
    EXPECT_EQ(said, "a.mid -> FAST.ZMB: speed 8 (as asked), octaves 3 to 5\n");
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
        {"text", {'h', 'e', 'l', 'l', 'o', '\n'}, "is not a MIDI file"},
        {"empty", {}, "is not a MIDI file"},
        {"cut in the header", {whole.begin(), whole.begin() + 10}, "is cut short"},
        {"cut in the last track", {whole.begin(), whole.end() - 5}, "is cut short"},
        {"cut between tracks", {whole.begin(), whole.begin() + 14 + 8 + 11}, "is cut short"},
        {"format 2", format2, "is a MIDI file of format 2; only formats 0 and 1 are read"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        write_file("bad.mid", c.bytes);
        std::string said;
        EXPECT_EQ(zimbral_says("--import bad.mid OUT", said), 1);
        EXPECT_EQ(said, "zimbral: bad.mid " + c.message + "; nothing written\n");
        EXPECT_FALSE(std::filesystem::exists("OUT.ZMB"));
    }
    // Two notes 6,000 seconds apart: no grid is that long.
    const std::string far = "0, 0, Header, 0, 1, 96\n1, 0, Start_track\n"
                            "1, 0, Note_on_c, 0, 60, 90\n1, 96, Note_off_c, 0, 60, 0\n"
                            "1, 1152000, Note_on_c, 0, 72, 90\n1, 1152096, Note_off_c, 0, 72, 0\n"
                            "1, 1152096, End_track\n0, 0, End_of_file\n";
    write_file("far.csv", {far.begin(), far.end()});
    ASSERT_EQ(run("csvmidi far.csv far.mid"), 0);
    std::string said;
    EXPECT_EQ(zimbral_says("--import far.mid OUT", said), 1);
    EXPECT_EQ(said, "zimbral: far.mid is longer than the grid holds at any speed; nothing "
                    "written\n");
    EXPECT_EQ(zimbral_says("--import far.mid OUT --speed 32", said), 1);
    EXPECT_EQ(said, "zimbral: far.mid needs 192324 cells at speed 32; the grid holds 5769 (try "
                    "a lower --speed); nothing written\n");
    EXPECT_FALSE(std::filesystem::exists("OUT.ZMB"));
    EXPECT_EQ(zimbral_says("--import whole.mid OUT --speed 300", said), 1);
    EXPECT_EQ(said, "zimbral: --speed takes 1 to 250 cells a second\n");
    EXPECT_EQ(zimbral_says("--import whole.mid LONGERNAME.ZMB", said), 1);
    EXPECT_FALSE(std::filesystem::exists("OUT.ZMB"));
}

} // namespace
