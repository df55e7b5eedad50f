// The import of real MIDI files (tests/data, from Debian packages): the
// time it takes to choose a speed and build the song, against midicsv
// reading the same files into text in the same run, and the share of the
// melody each song keeps.
#include "exchange/midi_import.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

// Loads every listed file into memory, imports them all in each round, and divides this process's
// CPU time by the rounds. midicsv then runs once per file as a child process, and its summed CPU
// time is the anchor for the ratio. The anchor thus includes process start and file reading, which
// the import figure leaves out.
extern char **environ;

namespace {

// Both the import and midicsv walk this list, so the ratio compares the same work.
const char *const files[] = {
    "chemistry_lab.mid", "coconut_run2.mid", "relax_song.mid", "train_filled_with_cash.mid",
    "ultimate_run.mid",  "smile.mid",        "fanfare.mid"};

std::vector<std::vector<uint8_t>> read_all() {
    std::vector<std::vector<uint8_t>> out;
    for (const char *name : files) {
        std::ifstream in(std::string(ZIMBRAL_SOURCE_DIR) + "/tests/data/" + name, std::ios::binary);
        out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
}

// User plus system time: 1 s and 250,000 us give 1000 + 250 = 1250 ms.
double cpu_ms(const rusage &u) {
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// CPU milliseconds of midicsv over every file.
double midicsv_ms() {
    double total = 0;
    for (const char *name : files) {
        std::string in = std::string(ZIMBRAL_SOURCE_DIR) + "/tests/data/" + name;
        std::vector<std::string> args = {"/usr/bin/midicsv", in, "/dev/null"};
        std::vector<char *> argv;
        // These pointers lead into the strings of args, which must stay unchanged until the spawn.
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t child = 0;
        if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
        int status = 0;
        rusage u{};
        // wait4 gives the usage of this one child, so the sum needs no subtraction of earlier
        // ones.
        wait4(child, &status, 0, &u);
        total += cpu_ms(u);
    }
    return total;
}

void BM_ImportRealFiles(benchmark::State &state) {
    std::vector<std::vector<uint8_t>> bytes = read_all();
    double least = 1, sum = 0;
    rusage before{}, after{};
    // Taken after read_all, so that disk reading is not charged to the import.
    getrusage(RUSAGE_SELF, &before);
    int64_t rounds = 0;
    for (auto _ : state) {
        // Started afresh each round, so the kept figures describe one pass over the files and not
        // five added up. 1 is the full share, which any lower one replaces.
        least = 1, sum = 0;
        for (const auto &b : bytes) {
            exchange::Imported r = exchange::import_midi(b, 0);
            if (!r.ok) {
                state.SkipWithError("a file did not import");
                return;
            }
            least = std::min(least, r.kept);
            sum += r.kept;
        }
        ++rounds;
    }
    getrusage(RUSAGE_SELF, &after);
    double ours = (cpu_ms(after) - cpu_ms(before)) / static_cast<double>(rounds);
    double anchor = midicsv_ms();
    state.counters["files"] = static_cast<double>(bytes.size());
    state.counters["kept_least"] = least;
    state.counters["kept_mean"] = sum / static_cast<double>(bytes.size());
    state.counters["import_cpu_ms"] = ours;
    state.counters["midicsv_cpu_ms"] = anchor;
    // No ratio when midicsv could not be started (-1) or its time came out as zero.
    if (anchor > 0) state.counters["import_per_midicsv"] = ours / anchor;
}
BENCHMARK(BM_ImportRealFiles)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
