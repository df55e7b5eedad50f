// Any bytes from the terminal, cut into reads at places the first byte
// picks: the decoder makes keystrokes and mouse reports of them, and holds
// nothing back once the Esc wait is over.
#include "host/terminal/input.hpp"

#include <cstdio>
#include <cstdlib>

#define NO_COVERAGE __attribute__((no_sanitize("coverage")))

namespace {
NO_COVERAGE void check(bool ok, const char *what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz_terminal_input: %s\n", what);
    std::abort();
}
// Each expiry takes one waiting Esc alone; a few of them leave nothing.
NO_COVERAGE void drain(host::InputDecoder &d, uint64_t now, std::vector<host::InputEvent> &out) {
    for (int k = 0; k < 64 && d.deadline().has_value(); ++k) d.expire(now, out);
    check(!d.deadline().has_value(), "bytes held back past the Esc wait");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const size_t step = data[0] % 16 + 1;
    ++data, --size;
    host::InputDecoder d;
    std::vector<host::InputEvent> out;
    uint64_t now = 0;
    for (size_t at = 0; at < size; at += step) {
        size_t n = size - at < step ? size - at : step;
        d.feed(data + at, n, now, out);
        now += 1000;
        if (data[at] & 1) {
            now += host::InputDecoder::esc_wait_ns;
            drain(d, now, out);
        }
    }
    drain(d, now + host::InputDecoder::esc_wait_ns, out);
    for (const host::InputEvent &e : out)
        if (e.kind == host::InputEvent::Kind::mouse)
            check(e.x >= 0 && e.y >= 0 && e.buttons <= 3, "a mouse report off the terminal");
    return 0;
}
