// Making and measuring sound for the audio tests: song files holding a
// note stream, the offline render run as a user runs it, 16-bit mono WAV
// files, a radix-2 FFT, the 4-term Blackman-Harris window, the fundamental
// of a tone and the loudest partial that is none of its true harmonics.
#pragma once

#include "files/song_file.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <utility>
#include <vector>

namespace audio {

using Pairs = std::vector<std::pair<int16_t, int16_t>>; // (frequency, duration)

// A song file: the signature, the default settings, 55, the pairs and the
// four end pairs.
inline std::vector<uint8_t> song_file(const Pairs &pairs) {
    std::vector<files::Pair> p;
    for (auto [f, d] : pairs) p.push_back({f, d});
    return files::song_file_bytes(files::default_settings, p);
}

// The words of a note stream with its end pair, as the player reads them.
inline std::vector<uint8_t> stream_bytes(const Pairs &pairs) {
    std::vector<uint8_t> f = song_file(pairs);
    return std::vector<uint8_t>(f.begin() + files::header_bytes, f.end());
}

inline std::string file_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// `zimbral --render song wav`: the exit status, with standard error in
// `errors` (kept in render-stderr.txt in the current directory).
inline int run_render(const std::string &song, const std::string &wav, std::string &errors) {
    std::string err = "render-stderr.txt";
    std::string cmd = std::string("'") + ZIMBRAL_BINARY + "' --render '" + song + "' '" + wav +
                      "' 2>'" + err + "'";
    int status = std::system(cmd.c_str());
    errors = file_text(err);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Wav {
    uint32_t rate = 0;
    uint16_t channels = 0, bits = 0;
    std::vector<int16_t> samples;
};

// Parses a PCM WAV file's bytes; false when they are not one.
inline bool parse_wav(const std::string &bytes, Wav &w) {
    auto u16 = [&](size_t at) {
        return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                     static_cast<uint8_t>(bytes[at + 1]) << 8);
    };
    auto u32 = [&](size_t at) { return u16(at) | static_cast<uint32_t>(u16(at + 2)) << 16; };
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return false;
    size_t at = 12;
    bool have_fmt = false;
    while (at + 8 <= bytes.size()) {
        std::string id = bytes.substr(at, 4);
        uint32_t size = u32(at + 4);
        at += 8;
        if (id == "fmt ") {
            if (u16(at) != 1) return false;
            w.channels = u16(at + 2);
            w.rate = u32(at + 4);
            w.bits = u16(at + 14);
            have_fmt = true;
        } else if (id == "data") {
            if (!have_fmt) return false;
            size_t n = std::min<size_t>(size, bytes.size() - at) / 2;
            w.samples.resize(n);
            std::memcpy(w.samples.data(), bytes.data() + at, n * 2);
            return true;
        }
        at += size;
    }
    return false;
}

using cplx = std::complex<double>;

// In place; the size is a power of two.
inline void fft(std::vector<cplx> &a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        double ang = -2 * M_PI / static_cast<double>(len);
        cplx wl(std::cos(ang), std::sin(ang));
        for (size_t i = 0; i < n; i += len) {
            cplx w(1);
            for (size_t j = 0; j < len / 2; ++j) {
                cplx u = a[i + j], v = a[i + j + len / 2] * w;
                a[i + j] = u + v;
                a[i + j + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

// Power spectrum in dB (bins 0 to n/2) of `count` samples from `first`
// under a 4-term Blackman-Harris window, zero-padded to n (a power of two,
// n >= count).
inline std::vector<double> spectrum_db(const std::vector<int16_t> &s, size_t first, size_t count,
                                       size_t n) {
    std::vector<cplx> a(n);
    for (size_t i = 0; i < count; ++i) {
        double x = 2 * M_PI * static_cast<double>(i) / static_cast<double>(count - 1);
        double w =
            0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
        a[i] = w * s[first + i];
    }
    fft(a);
    std::vector<double> db(n / 2 + 1);
    for (size_t i = 0; i <= n / 2; ++i) db[i] = 10 * std::log10(std::norm(a[i]) + 1e-30);
    return db;
}

struct ToneMeasure {
    double fundamental_hz = 0; // interpolated peak
    double fundamental_db = 0;
    double worst_alias_db = 0; // the loudest other partial, relative to the fundamental
    double worst_alias_hz = 0;
};

// The fundamental near `expected_hz`, and the loudest bin that is neither
// near DC nor near a true odd harmonic of it (the main lobe of the window
// is 4 bins wide on either side; `guard` bins are masked around each).
inline ToneMeasure measure_tone(const std::vector<double> &db, double rate, double expected_hz,
                                int guard = 8) {
    const size_t n = (db.size() - 1) * 2;
    const double bin_hz = rate / static_cast<double>(n);
    ToneMeasure m;
    size_t centre = static_cast<size_t>(std::lround(expected_hz / bin_hz));
    size_t peak = centre;
    for (size_t i = centre - guard; i <= centre + guard; ++i)
        if (db[i] > db[peak]) peak = i;
    // Parabolic interpolation of the log spectrum around the peak.
    double a = db[peak - 1], b = db[peak], c = db[peak + 1];
    double offset = 0.5 * (a - c) / (a - 2 * b + c);
    m.fundamental_hz = (static_cast<double>(peak) + offset) * bin_hz;
    m.fundamental_db = b - 0.25 * (a - c) * offset;
    std::vector<bool> masked(db.size(), false);
    for (size_t i = 0; i <= static_cast<size_t>(guard) * 2 && i < db.size(); ++i) masked[i] = true;
    for (int k = 1;; k += 2) {
        double at = m.fundamental_hz * k / bin_hz;
        if (at > static_cast<double>(db.size()) + guard) break;
        long lo = std::lround(at) - guard, hi = std::lround(at) + guard;
        for (long i = std::max(0L, lo); i <= hi && i < static_cast<long>(db.size()); ++i)
            masked[static_cast<size_t>(i)] = true;
    }
    m.worst_alias_db = -1e9;
    for (size_t i = 0; i < db.size(); ++i)
        if (!masked[i] && db[i] - m.fundamental_db > m.worst_alias_db) {
            m.worst_alias_db = db[i] - m.fundamental_db;
            m.worst_alias_hz = static_cast<double>(i) * bin_hz;
        }
    return m;
}

inline double cents(double hz, double reference_hz) {
    return 1200 * std::log2(hz / reference_hz);
}

// The fundamental of samples [first, first + count) near `expected_hz`.
inline double fundamental(const std::vector<int16_t> &s, size_t first, size_t count, double rate,
                          double expected_hz) {
    return measure_tone(spectrum_db(s, first, count, 65536), rate, expected_hz).fundamental_hz;
}

} // namespace audio
