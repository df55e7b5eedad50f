#include "pc/keyboard.hpp"

namespace pc::keyboard {
namespace {
// Larger than the BIOS's 15 keys, so that a pasted file name arrives whole.
constexpr int capacity = 64;
Keystroke ring[capacity];
int head = 0;
int count = 0;
} // namespace

void type(Keystroke k) {
    if (count == capacity) return;
    ring[(head + count) % capacity] = k;
    ++count;
}

bool has_key() {
    return count > 0;
}

Keystroke read() {
    Keystroke k = ring[head];
    head = (head + 1) % capacity;
    --count;
    return k;
}

int buffered() {
    return count;
}

void reset() {
    head = 0;
    count = 0;
}

} // namespace pc::keyboard
