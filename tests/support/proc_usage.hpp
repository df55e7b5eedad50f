// What a running process costs, read from /proc: context switches (its
// wake-ups) and CPU time over all its threads, and how busy the machine
// was meanwhile.
#pragma once

#include <chrono>
#include <cstdint>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace testing_support {

struct Usage {
    uint64_t switches = 0; // context switches of every thread
    uint64_t cpu_ns = 0;   // time on a CPU of every thread
};

inline Usage usage_of(pid_t pid) {
    Usage u;
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *d = opendir(tasks.c_str());
    if (!d) return u;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string dir = tasks + "/" + e->d_name;
        std::ifstream status(dir + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                u.switches += std::stoull(line.substr(line.find(':') + 1));
        }
        std::ifstream schedstat(dir + "/schedstat");
        uint64_t ns = 0;
        if (schedstat >> ns) u.cpu_ns += ns;
    }
    closedir(d);
    return u;
}

// How busy the whole machine was: the CPU fraction not idle, from /proc/stat.
struct MachineTime {
    uint64_t busy = 0, total = 0;
};
inline MachineTime machine_time() {
    std::ifstream in("/proc/stat");
    std::string cpu;
    in >> cpu;
    MachineTime t;
    uint64_t v;
    for (int i = 0; i < 8 && in >> v; ++i) {
        t.total += v;
        if (i != 3 && i != 4) t.busy += v; // idle, iowait
    }
    return t;
}

struct Measured {
    double wakeups_per_s, cpu_percent, machine_busy_percent;
};

inline Measured measure(pid_t pid, int seconds) {
    Usage a = usage_of(pid);
    MachineTime ma = machine_time();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    Usage b = usage_of(pid);
    MachineTime mb = machine_time();
    double busy = mb.total > ma.total ? 100.0 * static_cast<double>(mb.busy - ma.busy) /
                                            static_cast<double>(mb.total - ma.total)
                                      : 0;
    return {static_cast<double>(b.switches - a.switches) / seconds,
            static_cast<double>(b.cpu_ns - a.cpu_ns) / 1e7 / seconds, busy};
}

// A song file for the measures of a playing program: 12.5 s of grid row
// 12's C at the default settings, 0.6 s on and 0.6 s off.
inline std::vector<uint8_t> long_song() {
    std::vector<uint8_t> b;
    std::string sig = "Ortolan Toneworks Consortium Sound File";
    b.assign(sig.begin(), sig.end());
    auto put = [&](int16_t w) {
        b.push_back(static_cast<uint8_t>(w));
        b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(w) >> 8));
    };
    for (int16_t w : {0, 3, 5, 0, 32, 55, 0}) put(w);
    for (int i = 0; i < 12; ++i) { // 12.5 s of grid row 12's C, 0.6 s on, 0.6 s off
        put(131);
        put(20 * 312);
        put(0);
        put(20 * 312);
    }
    for (int i = 0; i < 4; ++i) {
        put(4);
        put(0);
    }
    return b;
}

} // namespace testing_support
