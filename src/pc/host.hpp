// The seam between the emulated PC and the machine it runs on. A host keeps
// the clock, brings in keys and mouse reports, shows the video page and runs
// the timer interrupt (on a thread of its own, or inside waits when time is
// virtual). The PC's devices call it; nothing else in the program does.
#pragma once

#include <cstdint>
#include <limits>

namespace pc {

constexpr uint64_t pit_hz = 1193182; // PIT input clock
constexpr uint64_t forever = std::numeric_limits<uint64_t>::max();

class Host {
  public:
    virtual ~Host() = default;
    // Wall time in nanoseconds since the host started.
    virtual uint64_t now_ns() = 0;
    // Waits until now_ns() >= until_ns, or, when wake_on_input is set, until a
    // key or mouse report has been delivered to the PC's devices. Meanwhile it
    // shows the video page and delivers input as it arrives.
    virtual void wait(uint64_t until_ns, bool wake_on_input) = 0;
    // Delivers input that has already arrived and shows the video page,
    // without waiting.
    virtual void poll() = 0;
};

// The host the devices talk to. Until one is set, a do-nothing host whose
// clock stands still is used.
void set_host(Host *host);
Host &host();

// PIT input clocks elapsed at a host time (exact, floor).
inline uint64_t ns_to_clocks(uint64_t ns) {
    return static_cast<uint64_t>(static_cast<unsigned __int128>(ns) * pit_hz / 1000000000u);
}
// The first host time at which `clocks` PIT clocks have elapsed.
inline uint64_t clocks_to_ns(uint64_t clocks) {
    unsigned __int128 n = static_cast<unsigned __int128>(clocks) * 1000000000u;
    return static_cast<uint64_t>((n + pit_hz - 1) / pit_hz);
}

} // namespace pc
