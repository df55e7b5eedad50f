/*
 * Queues keystrokes in a fixed ring and works out the scan codes of keys held with modifiers.
 * type() adds behind the newest key and read() takes the oldest; both rely on the shared head and
 * count, which have no lock. The scan-code functions are lookups that leave the ring alone.
 */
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
    // The free slot wraps round the end: with head 62 and count 3 it is 65 % 64 = 1.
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

namespace {
// The BIOS's function-key groups: F1..F10 of each start here, F11 and F12
// come in pairs.
constexpr uint8_t f1_shift = 0x54, f1_ctrl = 0x5E, f1_alt = 0x68;
constexpr uint8_t f11_shift = 0x87, f11_ctrl = 0x89, f11_alt = 0x8B;

struct CursorKey {
    uint8_t plain, ctrl, alt;
};
constexpr CursorKey cursor_keys[] = {
    {scan::up, 0x8D, 0x98},      {scan::down, 0x91, 0xA0},      {scan::left, 0x73, 0x9B},
    {scan::right, 0x74, 0x9D},   {scan::home, 0x77, 0x97},      {scan::end, 0x75, 0x9F},
    {scan::page_up, 0x84, 0x99}, {scan::page_down, 0x76, 0xA1}, {scan::insert, 0x92, 0xA2},
    {scan::del, 0x93, 0xA3},     {scan::back_tab, 0x94, 0xA5},
};
} // namespace

uint8_t modified_scan(uint8_t code, Modifiers m) {
    if (code >= scan::f1 && code <= scan::f10) {
        // The groups run in key order, so the distance from F1 carries over: Ctrl+F3 is 0x5E + 2 =
        // 0x60.
        int i = code - scan::f1;
        if (m.alt) return static_cast<uint8_t>(f1_alt + i);
        if (m.ctrl) return static_cast<uint8_t>(f1_ctrl + i);
        if (m.shift) return static_cast<uint8_t>(f1_shift + i);
        return code;
    }
    if (code == scan::f11 || code == scan::f12) {
        int i = code - scan::f11;
        if (m.alt) return static_cast<uint8_t>(f11_alt + i);
        if (m.ctrl) return static_cast<uint8_t>(f11_ctrl + i);
        if (m.shift) return static_cast<uint8_t>(f11_shift + i);
        return code;
    }
    // Codes not in the table come back unchanged, whatever the modifiers.
    for (const CursorKey &k : cursor_keys)
        if (k.plain == code) return m.alt ? k.alt : m.ctrl ? k.ctrl : code;
    return code;
}

uint8_t letter_scan(uint8_t ch) {
    static constexpr uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                            0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                            0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    // The table is in alphabetical order: 'c' is index 2, giving 0x2E.
    if (ch >= 'a' && ch <= 'z') return letters[ch - 'a'];
    if (ch >= 'A' && ch <= 'Z') return letters[ch - 'A'];
    return 0;
}

uint8_t alt_scan(uint8_t ch) {
    if (uint8_t s = letter_scan(ch)) return s;
    // '3' gives 0x78 + 2 = 0x7A. '0' follows '9' here, as on the keyboard's top row, so it has its
    // own case.
    if (ch >= '1' && ch <= '9') return static_cast<uint8_t>(0x78 + (ch - '1'));
    switch (ch) {
    case '0': return 0x81;
    case '-': return 0x82;
    case '=': return 0x83;
    default: return 0;
    }
}

} // namespace pc::keyboard
