#include "pc/pit.hpp"

#include "pc/cpu.hpp"
#include "pc/host.hpp"
#include "pc/interrupts.hpp"
#include "pc/speaker.hpp"

#include <atomic>

namespace pc::pit {
namespace {
struct Channel {
    uint32_t divisor = 65536;
    uint8_t low = 0;
    bool expect_high = false;
};
// Channel 0 and the IRQ schedule are changed by the program only with
// interrupts disabled (cli waits for any running handler), so the handshake
// in pc::cpu orders every access.
Channel channels[3];
uint64_t next_irq = 65536;
uint64_t current_irq = 0;
} // namespace

bool run_until(uint64_t clocks) {
    for (;;) {
        if (!cpu::begin_interrupt()) return false;
        if (next_irq > clocks) {
            cpu::end_interrupt();
            return true;
        }
        current_irq = next_irq;
        next_irq += channels[0].divisor;
        pic::raise_irq0();
        cpu::end_interrupt();
    }
}

void skip_until(uint64_t clocks) {
    if (!cpu::begin_interrupt()) return;
    if (next_irq < clocks) {
        uint64_t period = channels[0].divisor;
        next_irq += (clocks - next_irq + period - 1) / period * period;
    }
    cpu::end_interrupt();
}

bool catch_up(uint64_t clocks) {
    if (!cpu::begin_interrupt()) return false;
    if (next_irq <= clocks) {
        uint64_t period = channels[0].divisor;
        uint64_t count = (clocks - next_irq) / period + 1;
        current_irq = next_irq + (count - 1) * period;
        next_irq = current_irq + period;
        pic::raise_irq0s(count);
    }
    cpu::end_interrupt();
    return true;
}

uint64_t irq_time() {
    return current_irq;
}
uint64_t next_irq_time() {
    return next_irq;
}
uint32_t channel0_divisor() {
    return channels[0].divisor;
}
uint32_t channel2_divisor() {
    return channels[2].divisor;
}

void write_control(uint8_t value) {
    int channel = value >> 6;
    if (channel > 2) return; // read-back command: nothing to emulate
    // Access mode low-then-high is the only one the program uses.
    channels[channel].expect_high = false;
}

void write_counter(int channel, uint8_t value) {
    Channel &c = channels[channel];
    if (!c.expect_high) {
        c.low = value;
        c.expect_high = true;
        return;
    }
    c.expect_high = false;
    uint32_t count = c.low | (uint32_t{value} << 8);
    c.divisor = count == 0 ? 65536 : count;
    if (channel == 0) {
        // The new count starts at once: the next interrupt is one period on.
        uint64_t now = cpu::in_interrupt() ? current_irq : ns_to_clocks(host().now_ns());
        next_irq = now + c.divisor;
    } else if (channel == 2) {
        speaker::channel2_changed();
    }
}

void reset(uint64_t now_clocks) {
    for (auto &c : channels) c = Channel{};
    current_irq = now_clocks;
    next_irq = now_clocks + 65536;
}

} // namespace pc::pit
