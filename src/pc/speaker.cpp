#include "pc/speaker.hpp"

#include "pc/cpu.hpp"
#include "pc/host.hpp"
#include "pc/pit.hpp"
#include "pc/ports.hpp"

#include <atomic>

namespace pc::speaker {
namespace {
std::atomic<Sink *> sink{nullptr};
// The program and the player both drive the speaker; each change is one
// atomic step so that both threads see one port state.
std::atomic<uint8_t> port61{0};
std::atomic<uint32_t> sounding{0};

uint64_t stamp() {
    return cpu::in_interrupt() ? pit::irq_time() : ns_to_clocks(host().now_ns());
}

void update() {
    uint8_t p = port61.load(std::memory_order_relaxed);
    uint32_t now = (p & 3) == 3 ? pit::channel2_divisor() : 0;
    if (sounding.exchange(now, std::memory_order_relaxed) == now) return;
    if (Sink *s = sink.load(std::memory_order_acquire)) s->speaker_changed(stamp(), now);
}
} // namespace

void set_sink(Sink *s) {
    sink.store(s, std::memory_order_release);
}

void write_port61(uint8_t value) {
    port61.store(value, std::memory_order_relaxed);
    update();
}
uint8_t read_port61() {
    return port61.load(std::memory_order_relaxed);
}
void channel2_changed() {
    update();
}

void sound(unsigned frequency) {
    if (frequency == 0) {
        nosound();
        return;
    }
    uint32_t divisor = static_cast<uint32_t>(pit_hz / frequency);
    if (divisor > 0xFFFF) divisor = 0xFFFF; // the lowest tone the counter makes
    if (divisor == 0) divisor = 1;
    outportb(0x43, 0xB6);
    outportb(0x42, divisor & 0xFF);
    outportb(0x42, divisor >> 8);
    outportb(0x61, inportb(0x61) | 3);
}

void nosound() {
    outportb(0x61, inportb(0x61) & ~3);
}

uint32_t current_divisor() {
    return sounding.load(std::memory_order_relaxed);
}

void reset() {
    port61.store(0);
    sounding.store(0);
}

} // namespace pc::speaker
