#include "exchange/line_import.hpp"

#include "exchange/timeline.hpp"
#include "song/pitch.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <string>

namespace exchange {

namespace {

// A tone or rest as the client plays it: milliseconds from the start.
struct Sound {
    double start, end;
    int32_t hz; // 0 a rest
};

struct Failure {
    std::string why;
};

// The words of a shell text, with the separators ; & | and line ends as
// words of their own, quotes taken off, a backslash at a line's end joining
// it to the next, and comments left out.
std::vector<std::string> shell_words(const std::string &text) {
    std::vector<std::string> words;
    std::string w;
    bool in_word = false;
    char quote = 0;
    auto end_word = [&] {
        if (in_word) words.push_back(w);
        w.clear();
        in_word = false;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                w += c;
            continue;
        }
        if (c == '\\' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            in_word = true;
        } else if (c == '#' && !in_word) {
            while (i + 1 < text.size() && text[i + 1] != '\n') ++i;
        } else if (c == ';' || c == '&' || c == '|' || c == '\n') {
            end_word();
            if (words.empty() || words.back() != ";") words.push_back(";");
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            end_word();
        } else {
            w += c;
            in_word = true;
        }
    }
    end_word();
    return words;
}

// A number as GRUB's strtoul reads it with base 0: 0x hex, a leading 0
// octal, else decimal; false when it is not one whole number.
bool grub_number(const std::string &w, unsigned long &v) {
    if (w.empty() || !std::isdigit(static_cast<unsigned char>(w[0]))) return false;
    char *end = nullptr;
    v = std::strtoul(w.c_str(), &end, 0);
    return *end == '\0';
}

// GRUB's play: tempo, then pitch and beats, each read into a 16-bit word;
// pitch 65535 ends the tune, 0 is a rest, the speaker holds others within
// 20 to 20000 Hz; a note waits while the millisecond counter is at or below
// now + 60000 x beats / tempo, one millisecond more than asked.
std::vector<Sound> grub_sounds(const std::vector<std::string> &args,
                               std::vector<std::string> &said) {
    unsigned long tempo = 0;
    if (args.empty() || !grub_number(args[0], tempo) || tempo == 0)
        throw Failure{"holds a GRUB tune without a tempo"};
    if (args.size() % 2 == 0)
        throw Failure{"holds a GRUB tune with a pitch and no beats at its end"};
    std::vector<Sound> sounds;
    double at = 0;
    long clamped = 0;
    for (size_t i = 1; i + 1 < args.size() && sounds.size() < 2 * most_notes; i += 2) {
        unsigned long pitch = 0, beats = 0;
        if (!grub_number(args[i], pitch) || !grub_number(args[i + 1], beats))
            throw Failure{"holds \"" + (grub_number(args[i], pitch) ? args[i + 1] : args[i]) +
                          "\" where a GRUB tune has a number"};
        pitch &= 0xFFFF;
        beats &= 0xFFFF;
        if (pitch == 0xFFFF) break;
        int32_t hz = static_cast<int32_t>(pitch);
        if (hz != 0 && (hz < 20 || hz > 20000)) {
            hz = hz < 20 ? 20 : 20000;
            ++clamped;
        }
        double ms = static_cast<double>(60000 * beats / tempo) + 1;
        sounds.push_back({at, at + ms, hz});
        at += ms;
    }
    if (clamped)
        said.push_back(std::to_string(clamped) + (clamped == 1 ? " note" : " notes") +
                       " outside 20 to 20000 Hz taken as GRUB sounds it, at the nearest");
    return sounds;
}

double number_of(const std::string &w, const char *what) {
    char *end = nullptr;
    double v = std::strtod(w.c_str(), &end);
    if (w.empty() || *end || v < 0) throw Failure{"holds \"" + w + "\" where " + what + " goes"};
    return v;
}

// One beep command: tones of -f Hz for -l ms, -r times, -d ms between them
// or -D ms after each; -n or --new starts the next tone with beep's
// defaults (440 Hz, 200 ms, once, 100 ms).
void beep_sounds(const std::vector<std::string> &args, double &at, std::vector<Sound> &sounds) {
    struct Beep {
        double hz = 440, ms = 200, delay = 100;
        long reps = 1;
        bool end_delay = false;
    } b;
    auto play = [&] {
        // Repeats past the longest song any grid holds are not heard.
        const double longest_ms = tick_seconds(longest_ticks) * 1000;
        for (long r = 0; r < b.reps && at < longest_ms && sounds.size() < 2 * most_notes; ++r) {
            sounds.push_back({at, at + b.ms, static_cast<int32_t>(std::lround(b.hz))});
            at += b.ms;
            if (b.end_delay || r + 1 < b.reps) {
                sounds.push_back({at, at + b.delay, 0});
                at += b.delay;
            }
        }
    };
    for (size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i], v;
        if (a == "-n" || a == "--new") {
            play();
            b = Beep{};
            continue;
        }
        if (a == "-s" || a == "-c" || a == "--verbose" || a == "--debug") continue;
        if (a.size() > 2 && a[0] == '-' && a[1] != '-') {
            v = a.substr(2); // -f440
            a = a.substr(0, 2);
        } else if (a == "-f" || a == "-l" || a == "-r" || a == "-d" || a == "-D" || a == "-e") {
            if (i + 1 == args.size())
                throw Failure{"holds a beep option " + a + " without its value"};
            v = args[++i];
        }
        // beep refuses the whole line when a value is past its limits.
        auto within = [&](double value, double most, const char *unit) {
            if (value > most)
                throw Failure{"holds " + a + " " + v + ", more than beep takes (" +
                              std::to_string(static_cast<long>(most)) + " " + unit + ")"};
            return value;
        };
        if (a == "-f")
            b.hz = within(number_of(v, "a beep frequency"), 20000, "Hz");
        else if (a == "-l")
            b.ms = within(number_of(v, "a beep length"), 300000, "ms");
        else if (a == "-r")
            b.reps = std::max(1L, std::lround(number_of(v, "a beep repeat count")));
        else if (a == "-d")
            b.delay = within(number_of(v, "a beep delay"), 300000, "ms"), b.end_delay = false;
        else if (a == "-D")
            b.delay = within(number_of(v, "a beep delay"), 300000, "ms"), b.end_delay = true;
        else if (a != "-e")
            throw Failure{"holds \"" + args[i] + "\", which beep does not take"};
    }
    play();
}

// sleep's argument: seconds, or with s, m or h.
double sleep_ms(const std::string &w) {
    double scale = 1000;
    std::string n = w;
    if (!n.empty() && std::isalpha(static_cast<unsigned char>(n.back()))) {
        char unit = n.back();
        n.pop_back();
        scale = unit == 's' ? 1000 : unit == 'm' ? 60000 : unit == 'h' ? 3600000 : -1;
        if (scale < 0) throw Failure{"holds \"sleep " + w + "\", a time sleep does not take"};
    }
    return number_of(n, "a sleep time") * scale;
}

bool is_command(const std::string &w, const char *name) {
    size_t slash = w.find_last_of('/');
    return w.substr(slash == std::string::npos ? 0 : slash + 1) == name;
}

std::vector<Sound> read_sounds(const std::string &text, std::vector<std::string> &said) {
    std::vector<std::string> words = shell_words(text);
    // A GRUB_INIT_TUNE assignment: the last one counts, as in the shell.
    const std::string key = "GRUB_INIT_TUNE=";
    std::vector<std::string> grub;
    bool found = false;
    for (size_t i = 0; i < words.size(); ++i)
        if (words[i].rfind(key, 0) == 0) {
            found = true;
            grub = shell_words(words[i].substr(key.size()));
            grub.erase(std::remove(grub.begin(), grub.end(), ";"), grub.end());
        }
    if (found) return grub_sounds(grub, said);
    // The commands, one after another.
    std::vector<Sound> sounds;
    double at = 0;
    bool beeped = false;
    for (size_t i = 0; i < words.size();) {
        size_t end = i;
        while (end < words.size() && words[end] != ";") ++end;
        std::vector<std::string> args(words.begin() + static_cast<long>(i),
                                      words.begin() + static_cast<long>(end));
        i = end + 1;
        if (args.empty()) continue;
        if (is_command(args[0], "play") || std::isdigit(static_cast<unsigned char>(args[0][0]))) {
            if (is_command(args[0], "play")) args.erase(args.begin());
            if (beeped) throw Failure{"holds both GRUB play arguments and beep commands"};
            return grub_sounds(args, said);
        }
        if (is_command(args[0], "beep")) {
            args.erase(args.begin());
            beep_sounds(args, at, sounds);
            beeped = true;
        } else if (args[0] == "sleep" && args.size() == 2) {
            double ms = sleep_ms(args[1]);
            sounds.push_back({at, at + ms, 0});
            at += ms;
        } else if (args[0] != "#!/bin/sh" && args[0].rfind("#!", 0) != 0) {
            throw Failure{"holds \"" + args[0] + "\", neither a GRUB tune nor a beep command"};
        }
    }
    if (!beeped) throw Failure{"is not a MIDI file, GRUB tune or beep command"};
    return sounds;
}

} // namespace

bool is_tune_text(const std::vector<uint8_t> &bytes) {
    if (bytes.size() >= 4 && std::equal(bytes.begin(), bytes.begin() + 4, "MThd")) return false;
    bool letters = false;
    for (uint8_t b : bytes) {
        if (b == 0 || (b < 0x20 && b != '\n' && b != '\r' && b != '\t')) return false;
        letters |= std::isalnum(b) != 0;
    }
    return letters;
}

Imported import_line(const std::vector<uint8_t> &bytes, int speed) {
    Imported out;
    try {
        std::string text(bytes.begin(), bytes.end());
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        Tune tune;
        std::vector<Sound> sounds = read_sounds(text, tune.said);
        if (sounds.size() >= 2 * most_notes)
            tune.stopped =
                "reading stops after " + std::to_string(2 * most_notes) + " tones and rests";
        // The scale: the note scale when it has every pitch; else the
        // widest even steps from the lowest pitch that hold them all, or,
        // when those would be more than 96 rows, 96 rows over the range
        // with each pitch on its nearest.
        std::vector<int32_t> pitches;
        for (const Sound &s : sounds)
            if (s.hz > 0 && s.end > s.start) pitches.push_back(s.hz);
        if (pitches.empty()) throw Failure{"holds no notes"};
        std::sort(pitches.begin(), pitches.end());
        pitches.erase(std::unique(pitches.begin(), pitches.end()), pitches.end());
        bool on_notes = std::all_of(pitches.begin(), pitches.end(), [](int32_t hz) {
            return std::find(song::note_freqs, song::note_freqs + 96, hz) != song::note_freqs + 96;
        });
        int32_t low = pitches.front(), high = pitches.back(), step = 0;
        if (!on_notes) {
            for (int32_t hz : pitches) step = std::gcd(step, hz - low);
            if (step == 0) step = 1;
            if ((high - low) / step + 1 > song::max_pitch_rows)
                step = (high - low + song::max_pitch_rows - 2) / (song::max_pitch_rows - 1);
            int32_t rows = (high - low) / step + 1;
            if (rows < 15) rows = 15; // the window's pitch rows
            high = low + (rows - 1) * step;
            tune.scale = {2, static_cast<int16_t>(low), static_cast<int16_t>(high),
                          static_cast<int16_t>(step), 1};
        }
        long moved = 0;
        for (const Sound &s : sounds) {
            if (s.hz <= 0 || s.end <= s.start) continue;
            int st;
            if (on_notes) {
                st = static_cast<int>(std::find(song::note_freqs, song::note_freqs + 96, s.hz) -
                                      song::note_freqs);
            } else {
                st = static_cast<int>(std::lround(static_cast<double>(s.hz - low) / step));
                moved += low + st * step != s.hz;
            }
            auto tick = [](double ms) {
                double t = seconds_ticks(ms / 1000);
                return static_cast<uint32_t>(std::lround(std::min<double>(t, longest_ticks)));
            };
            tune.notes.push_back({tick(s.start), tick(s.end), static_cast<uint8_t>(st)});
            tune.length = std::max<int64_t>(tune.length, tick(s.end));
        }
        if (moved)
            tune.said.push_back(std::to_string(moved) + (moved == 1 ? " note" : " notes") +
                                " moved to the nearest pitch of the scale");
        return make_song(tune, speed);
    } catch (const Failure &f) {
        out.error = f.why;
    }
    return out;
}

} // namespace exchange
