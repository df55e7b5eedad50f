// zmbc: builds a song file (.ZMB) from a score written as text.
//
//   zmbc SCORE -o SONG.ZMB [--max-seconds S]
//
// A score names its speed and scale, then lists notes and rests, each as
// long as a number of grid cells. The song file holds the note stream the
// editor's compiler would make of that grid, so the editor loads it back
// cell for cell and saves it unchanged. The score's syntax:
//
//   # a comment, to the end of the line (a '#' that begins a word)
//   speed 50                  cells per second, 1 to 250
//   scale notes 4 6           a note scale, octaves 4 to 6 as the editor numbers them
//   scale user 55 2640 55     a user scale: lowest pitch, highest pitch, step in Hz
//   len 6                     cells of a note or rest written without a length
//   gap 1                     cells of silence after every note (0: legato)
//
//   A5  C#6:12  Bb4           notes of a note scale (A5 is 440 Hz), :N cells long
//   440  880:3                pitches of a user scale, in Hz
//   .  .:20  r                rests
//   A4..A5:2  2640..55:1      every pitch of the scale from one to the other
//   [ E6:1 G6:1 B6:1 ]x8      a group, played 8 times
//
// Two notes of the same pitch with no rest between them would join into one
// note on the grid, so the score must part them (a rest, or a gap).
#include "files/song_file.hpp"
#include "playback/note_stream.hpp"
#include "song/grid.hpp"
#include "song/pitch.hpp"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double fast_tick_hz = 1193182.0 / 119.0;
constexpr int32_t split_ticks = 28000; // the compiler splits what is longer
constexpr int32_t stream_bytes_max = playback::file_mem_bytes;

struct Word {
    std::string text;
    int line;
};

struct Event {
    int row; // pitch row from 1; 0 for a rest
    int cells;
    int line; // where the score wrote it
};

[[noreturn]] void fail(const std::string &where, const std::string &message) {
    std::fprintf(stderr, "zmbc: %s: %s\n", where.c_str(), message.c_str());
    std::exit(1);
}

class Score {
  public:
    Score(std::string path, const std::string &text) : path_(std::move(path)) { split(text); }

    void parse() {
        size_t i = 0;
        parse_sequence(i, false);
        if (!have_scale_) fail(path_, "the score names no scale");
        if (events_.empty()) fail(path_, "the score holds no music");
    }

    int16_t mode = 0, low = 0, high = 0, step = 0, speed = 0;
    const std::vector<Event> &events() const { return events_; }
    const std::string &path() const { return path_; }

  private:
    std::string path_;
    std::vector<Word> words_;
    std::vector<Event> events_;
    bool have_scale_ = false;
    int length_ = 1, gap_ = 0;
    int pitch_rows_ = 0;

    std::string where(const Word &w) const { return path_ + ":" + std::to_string(w.line); }

    void split(const std::string &text) {
        std::istringstream lines(text);
        std::string line;
        for (int n = 1; std::getline(lines, line); ++n) {
            std::istringstream in(line);
            std::string w;
            while (in >> w) {
                if (w[0] == '#') break;
                words_.push_back({w, n});
            }
        }
    }

    long number(const Word &w, const std::string &text, long lo, long hi) const {
        char *end = nullptr;
        long v = std::strtol(text.c_str(), &end, 10);
        if (text.empty() || *end || v < lo || v > hi)
            fail(where(w), "'" + w.text + "' is not a number from " + std::to_string(lo) + " to " +
                               std::to_string(hi));
        return v;
    }

    const Word &next(size_t &i, const Word &after) const {
        if (i >= words_.size()) fail(where(after), "'" + after.text + "' needs more");
        return words_[i++];
    }

    void set_scale(size_t &i, const Word &w) {
        if (have_scale_) fail(where(w), "the scale is named twice");
        const Word &kind = next(i, w);
        if (kind.text == "notes") {
            mode = 0;
            low = static_cast<int16_t>(number(kind, next(i, kind).text, 1, 8));
            high = static_cast<int16_t>(number(kind, next(i, kind).text, low, 8));
            step = 0;
            pitch_rows_ = 12 * (high - low + 1);
        } else if (kind.text == "user") {
            mode = 2;
            low = static_cast<int16_t>(number(kind, next(i, kind).text, 7, 24000));
            high = static_cast<int16_t>(number(kind, next(i, kind).text, low, 25000));
            step = static_cast<int16_t>(number(kind, next(i, kind).text, 1, 25000));
            int span = high - low;
            // The editor's own limits for a user scale: 24 to 95 steps.
            if (step > span / 24 || span / step > 95)
                fail(where(kind), "a user scale needs 24 to 95 steps from lowest to highest");
            pitch_rows_ = span / step + 1;
        } else {
            fail(where(kind), "a scale is 'notes LOW HIGH' or 'user LOW HIGH STEP'");
        }
        song::scale_mode = mode;
        song::scale_low = low;
        song::scale_step = step;
        song::grid_rows = files::rows_for({mode, low, high, step, 1});
        song::set_sound_values();
        have_scale_ = true;
    }

    // The pitch row of a note word (without its length), or 0 for none.
    int row_of(const Word &w, const std::string &name) const {
        if (mode == 0) {
            static const char letters[] = "C D EF G A B";
            if (name.size() < 2) return 0;
            const char *at =
                std::strchr(letters, std::toupper(static_cast<unsigned char>(name[0])));
            if (!at || *at == ' ') return 0;
            int semitone = static_cast<int>(at - letters);
            size_t k = 1;
            if (name[k] == '#') {
                ++semitone;
                ++k;
            } else if (name[k] == 'b') {
                --semitone;
                ++k;
            }
            int octave = static_cast<int>(number(w, name.substr(k), 1, 9));
            // A C belongs with the B below it in the editor's octave labels:
            // row r is named notes[r mod 12] and numbered r / 12 + low.
            int row = 12 * (octave - low) + semitone;
            if (row < 1 || row > pitch_rows_) fail(where(w), "'" + name + "' is outside the scale");
            return row;
        }
        long hz = number(w, name, 1, 25000);
        for (int r = 1; r <= pitch_rows_; ++r)
            if (song::row_freq[r - 1] == hz) return r;
        fail(where(w), std::to_string(hz) + " Hz is not a pitch of the scale");
    }

    void add_note(int row, int cells, int line) {
        events_.push_back({row, cells, line});
        if (gap_ > 0) events_.push_back({0, gap_, line});
    }

    void music_word(const Word &w) {
        if (!have_scale_ || speed == 0)
            fail(where(w), "name the speed and the scale before the music");
        std::string name = w.text;
        int cells = length_;
        if (auto colon = name.find(':'); colon != std::string::npos) {
            cells = static_cast<int>(number(w, name.substr(colon + 1), 1, 10000));
            name = name.substr(0, colon);
        }
        if (name == "." || name == "r") {
            events_.push_back({0, cells, w.line});
            return;
        }
        if (auto dots = name.find(".."); dots != std::string::npos) {
            int from = row_of(w, name.substr(0, dots)), to = row_of(w, name.substr(dots + 2));
            for (int r = from;; r += from <= to ? 1 : -1) {
                add_note(r, cells, w.line);
                if (r == to) break;
            }
            return;
        }
        add_note(row_of(w, name), cells, w.line);
    }

    void parse_sequence(size_t &i, bool in_group) {
        while (i < words_.size()) {
            const Word &w = words_[i++];
            if (w.text == "speed") {
                speed = static_cast<int16_t>(number(w, next(i, w).text, 1, 250));
            } else if (w.text == "scale") {
                set_scale(i, w);
            } else if (w.text == "len") {
                length_ = static_cast<int>(number(w, next(i, w).text, 1, 10000));
            } else if (w.text == "gap") {
                gap_ = static_cast<int>(number(w, next(i, w).text, 0, 10000));
            } else if (w.text == "[") {
                size_t first = events_.size();
                parse_sequence(i, true);
                const Word &close = words_[i - 1];
                long times = close.text == "]" ? 1 : number(close, close.text.substr(2), 1, 10000);
                std::vector<Event> body(events_.begin() + static_cast<long>(first), events_.end());
                for (long t = 1; t < times; ++t)
                    events_.insert(events_.end(), body.begin(), body.end());
            } else if (w.text == "]" || w.text.rfind("]x", 0) == 0) {
                if (!in_group) fail(where(w), "']' without '['");
                return;
            } else {
                music_word(w);
            }
        }
        if (in_group) fail(path_, "a '[' is never closed");
    }
};

} // namespace

int main(int argc, char **argv) {
    std::string in_path, out_path;
    double max_seconds = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-o" && i + 1 < argc)
            out_path = argv[++i];
        else if (a == "--max-seconds" && i + 1 < argc)
            max_seconds = std::atof(argv[++i]);
        else if (in_path.empty() && a[0] != '-')
            in_path = a;
        else {
            std::fprintf(stderr, "usage: zmbc SCORE -o SONG.ZMB [--max-seconds S]\n");
            return 1;
        }
    }
    if (in_path.empty() || out_path.empty()) {
        std::fprintf(stderr, "usage: zmbc SCORE -o SONG.ZMB [--max-seconds S]\n");
        return 1;
    }
    std::ifstream in(in_path);
    if (!in) fail(in_path, "cannot be read");
    std::stringstream text;
    text << in.rdbuf();

    Score score(in_path, text.str());
    score.parse();

    // The events as the grid holds them: rests merged, twins refused,
    // trailing silence dropped (the compiler drops it too).
    std::vector<Event> grid;
    for (const Event &e : score.events()) {
        if (e.row != 0 && !grid.empty() && grid.back().row == e.row)
            fail(score.path() + ":" + std::to_string(e.line),
                 "two notes of the same pitch touch and would join into one; part them with a "
                 "rest or a gap");
        if (e.row == 0 && !grid.empty() && grid.back().row == 0)
            grid.back().cells += e.cells;
        else
            grid.push_back(e);
    }
    while (!grid.empty() && grid.back().row == 0) grid.pop_back();

    const int32_t d = files::cell_ticks(score.speed);
    long cells = 0, ticks = 0;
    std::vector<files::Pair> stream;
    for (const Event &e : grid) {
        int32_t duration = d * e.cells;
        if (duration > split_ticks)
            fail(score.path(), "a note or rest of " + std::to_string(e.cells) +
                                   " cells is longer than the editor keeps whole (" +
                                   std::to_string(split_ticks / d) + " cells at this speed)");
        stream.push_back(
            {e.row ? song::row_freq[e.row - 1] : int16_t{0}, static_cast<int16_t>(duration)});
        cells += e.cells;
        ticks += duration;
    }
    const files::Settings settings{score.mode, score.low, score.high, score.step, score.speed};
    const long row_cells = song::row_bytes_for(files::rows_for(settings)) / 2;
    if (cells > row_cells)
        fail(score.path(),
             std::to_string(cells) + " cells do not fit the grid's " + std::to_string(row_cells));
    if (static_cast<long>(stream.size() + files::end_pairs) * 4 > stream_bytes_max)
        fail(score.path(), "the note stream is longer than the player's buffer");
    const double seconds = ticks / fast_tick_hz;
    if (max_seconds > 0 && seconds > max_seconds) {
        char message[96];
        std::snprintf(message, sizeof message, "plays %.2f s, longer than the %.2f s allowed",
                      seconds, max_seconds);
        fail(score.path(), message);
    }

    const std::vector<uint8_t> file = files::song_file_bytes(settings, stream);
    std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(file.data()),
              static_cast<std::streamsize>(file.size()));
    out.close();
    if (!out) fail(out_path, "cannot be written");
    std::printf("%s: %zu pairs, %ld cells, %.2f s\n", out_path.c_str(), grid.size(), cells,
                seconds);
    return 0;
}
