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
// When the program last changed what sounds. The host raises timer
// interrupts in batches, a little after they were due, so a handler can run
// after a change the program made at a later time than the handler's own
// interrupt. What such a handler does belongs to the stretch before the
// program's change: the sink hears it at its time, and the program's change
// still stands. (This is what lets a stop request that is taken up late not
// cut a tone the program started after storing it.)
std::atomic<uint64_t> program_change{0};

uint64_t stamp() {
    return cpu::in_interrupt() ? pit::irq_time() : ns_to_clocks(host().now_ns());
}

bool overtaken() {
    return cpu::in_interrupt() && pit::irq_time() < program_change.load(std::memory_order_seq_cst);
}

void tell(uint64_t clocks, uint32_t divisor) {
    if (Sink *s = sink.load(std::memory_order_acquire)) s->speaker_changed(clocks, divisor);
}

uint32_t divisor_for(uint8_t port) {
    return (port & 3) == 3 ? pit::channel2_divisor() : 0;
}

void update() {
    uint32_t now = divisor_for(port61.load(std::memory_order_relaxed));
    if (overtaken()) {
        tell(pit::irq_time(), now);
        return;
    }
    if (sounding.exchange(now, std::memory_order_relaxed) == now) return;
    uint64_t t = stamp();
    if (!cpu::in_interrupt()) program_change.store(t, std::memory_order_seq_cst);
    tell(t, now);
}

// The program's speaker calls run as one step with respect to the handlers,
// as they did on a machine with one processor.
class ProgramStep {
  public:
    ProgramStep() : held_(!cpu::in_interrupt() && cpu::enabled()) {
        if (held_) cpu::disable();
    }
    ~ProgramStep() {
        if (held_) cpu::enable();
    }
    ProgramStep(const ProgramStep &) = delete;
    ProgramStep &operator=(const ProgramStep &) = delete;

  private:
    bool held_;
};
} // namespace

void set_sink(Sink *s) {
    sink.store(s, std::memory_order_release);
}

void release_sink(Sink *s) {
    sink.compare_exchange_strong(s, nullptr, std::memory_order_acq_rel);
}

void write_port61(uint8_t value) {
    if (overtaken()) {
        tell(pit::irq_time(), divisor_for(value));
        return;
    }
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
    // The player asks for the same tone on every tick: the division once.
    thread_local unsigned last_frequency = 0;
    thread_local uint32_t last_divisor = 0;
    uint32_t divisor = last_divisor;
    if (frequency != last_frequency) {
        divisor = static_cast<uint32_t>(pit_hz / frequency);
        if (divisor > 0xFFFF) divisor = 0xFFFF; // the lowest tone the counter makes
        if (divisor == 0) divisor = 1;
        last_frequency = frequency;
        last_divisor = divisor;
    }
    // A handler that sounds what already sounds (the player does, every
    // tick) changes nothing a listener could hear: the same count, the gate
    // and data bits already set.
    if (cpu::in_interrupt() && !overtaken() && pit::channel2_divisor() == divisor &&
        (port61.load(std::memory_order_relaxed) & 3) == 3 &&
        sounding.load(std::memory_order_relaxed) == divisor)
        return;
    ProgramStep step;
    outportb(0x43, 0xB6);
    outportb(0x42, divisor & 0xFF);
    outportb(0x42, divisor >> 8);
    outportb(0x61, inportb(0x61) | 3);
}

void nosound() {
    ProgramStep step;
    outportb(0x61, inportb(0x61) & ~3);
}

uint32_t current_divisor() {
    return sounding.load(std::memory_order_relaxed);
}

void reset() {
    port61.store(0);
    sounding.store(0);
    program_change.store(0);
}

} // namespace pc::speaker
