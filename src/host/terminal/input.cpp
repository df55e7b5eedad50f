#include "host/terminal/input.hpp"

#include "host/terminal/cp437.hpp"

#include <algorithm>

namespace host {
namespace {
namespace scan = pc::keyboard::scan;

constexpr uint8_t esc = 0x1B;
// Longer than any key or mouse report; what runs on past this is noise.
constexpr size_t max_sequence = 48;
// Terminal cells beyond this are far outside the 80 x 25 screen anyway.
constexpr int max_cell = 4096;

// Scan codes of the BIOS keys past F10 that terminals also send.
constexpr uint8_t scan_f11 = 0x85, scan_f12 = 0x86, scan_back_tab = 0x0F;

// "CSI n ~" keys, by n.
uint8_t tilde_key(int n) {
    switch (n) {
    case 1:
    case 7: return scan::home;
    case 2: return scan::insert;
    case 3: return scan::del;
    case 4:
    case 8: return scan::end;
    case 5: return scan::page_up;
    case 6: return scan::page_down;
    case 11: return scan::f1;
    case 12: return scan::f2;
    case 13: return scan::f3;
    case 14: return scan::f4;
    case 15: return scan::f5;
    case 17: return scan::f6;
    case 18: return scan::f7;
    case 19: return scan::f8;
    case 20: return scan::f9;
    case 21: return scan::f10;
    case 23: return scan_f11;
    case 24: return scan_f12;
    default: return 0;
    }
}

// The final letter of "CSI A" / "SS3 A" style keys (both forms share them).
uint8_t letter_key(uint8_t c) {
    switch (c) {
    case 'A': return scan::up;
    case 'B': return scan::down;
    case 'C': return scan::right;
    case 'D': return scan::left;
    case 'H': return scan::home;
    case 'F': return scan::end;
    case 'P': return scan::f1;
    case 'Q': return scan::f2;
    case 'R': return scan::f3;
    case 'S': return scan::f4;
    default: return 0;
    }
}

// The keypad in application mode (SS3 p .. y and friends): what it types.
int keypad_char(uint8_t c) {
    if (c >= 'p' && c <= 'y') return '0' + (c - 'p');
    switch (c) {
    case 'M': return 13;
    case 'j': return '*';
    case 'k': return '+';
    case 'l': return ',';
    case 'm': return '-';
    case 'n': return '.';
    case 'o': return '/';
    case 'X': return '=';
    default: return -1;
    }
}

// Parameters of a CSI sequence: numbers separated by ';' (sub-parameters
// after ':' are skipped). Missing numbers are 0.
struct Params {
    int n[4] = {0, 0, 0, 0};
    int count = 0;
};

Params parse_params(const uint8_t *p, size_t len) {
    Params out;
    int current = 0;
    bool any = false, sub = false;
    for (size_t i = 0; i < len; ++i) {
        uint8_t c = p[i];
        if (c >= '0' && c <= '9') {
            if (!sub) current = std::min(current * 10 + (c - '0'), 99999);
            any = true;
        } else if (c == ';') {
            if (out.count < 4) out.n[out.count] = current;
            ++out.count;
            current = 0;
            any = false;
            sub = false;
        } else if (c == ':') {
            sub = true;
        }
    }
    if (any || out.count > 0) {
        if (out.count < 4) out.n[out.count] = current;
        ++out.count;
    }
    return out;
}
} // namespace

void InputDecoder::feed(const uint8_t *data, size_t n, uint64_t now_ns,
                        std::vector<InputEvent> &out) {
    pending_.insert(pending_.end(), data, data + n);
    decode(false, out);
    if (!pending_.empty()) pending_since_ = now_ns;
}

void InputDecoder::expire(uint64_t now_ns, std::vector<InputEvent> &out) {
    if (pending_.empty() || now_ns < pending_since_ + esc_wait_ns) return;
    decode(true, out);
}

std::optional<uint64_t> InputDecoder::deadline() const {
    if (pending_.empty()) return std::nullopt;
    return pending_since_ + esc_wait_ns;
}

void InputDecoder::decode(bool flush, std::vector<InputEvent> &out) {
    size_t i = 0;
    while (i < pending_.size()) {
        uint8_t b = pending_[i];
        size_t used = 0;
        if (b == esc) {
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(i));
            i = 0;
            Parse r = parse_escape(used, out);
            if (r == Parse::done) {
                i = used;
                continue;
            }
            if (r == Parse::incomplete && !flush) break;
            // Esc on its own, or the start of something that never finished:
            // the Esc key, and what follows is typed as it came.
            out.push_back(InputEvent::make_key(27));
            i = 1;
            flush = false; // only the Esc that waited is taken alone
            continue;
        }
        if (b >= 0x80) {
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(i));
            i = 0;
            Parse r = parse_utf8(used, out);
            if (r == Parse::incomplete && !flush) break;
            i = r == Parse::done ? used : 1; // a stray byte is dropped
            continue;
        }
        ++i;
        switch (b) {
        case 0x7F:
        case 0x08: out.push_back(InputEvent::make_key(8)); break;
        case 0x00: out.push_back(InputEvent::make_key(0, 3)); break; // Ctrl-@, as the BIOS has it
        default: out.push_back(InputEvent::make_key(b)); break;
        }
    }
    pending_.erase(pending_.begin(),
                   pending_.begin() + static_cast<long>(std::min(i, pending_.size())));
}

// pending_[0] is Esc.
InputDecoder::Parse InputDecoder::parse_escape(size_t &used, std::vector<InputEvent> &out) {
    if (pending_.size() < 2) return Parse::incomplete;
    if (pending_[1] == '[') return parse_csi(used, out);
    if (pending_[1] == 'O') return parse_ss3(used, out);
    return Parse::not_sequence;
}

// pending_ starts with Esc [.
InputDecoder::Parse InputDecoder::parse_csi(size_t &used, std::vector<InputEvent> &out) {
    const size_t size = pending_.size();
    if (size < 3) return Parse::incomplete;
    const uint8_t *p = pending_.data();
    // The Linux console's F1 to F5: Esc [ [ A .. E.
    if (p[2] == '[') {
        if (size < 4) return Parse::incomplete;
        if (p[3] >= 'A' && p[3] <= 'E')
            out.push_back(InputEvent::make_key(0, static_cast<uint8_t>(scan::f1 + (p[3] - 'A'))));
        used = 4;
        return Parse::done;
    }
    // An X10 mouse report: Esc [ M and three bytes.
    if (p[2] == 'M') return parse_x10_mouse(3, used, out);

    size_t i = 2;
    while (i < size && p[i] >= 0x20 && p[i] <= 0x3F) ++i; // parameters, intermediates
    if (i >= size) {
        if (i >= max_sequence) { // noise: drop it
            used = size;
            return Parse::done;
        }
        return Parse::incomplete;
    }
    uint8_t final = p[i];
    if (final < 0x40 || final > 0x7E) {
        // Broken off by a control byte: drop what was there and read on.
        used = i;
        return Parse::done;
    }
    used = i + 1;
    const uint8_t *params = p + 2;
    size_t params_len = i - 2;
    if (params_len > 0 && params[0] == '<') { // SGR mouse: Esc [ < b ; x ; y M/m
        Params m = parse_params(params + 1, params_len - 1);
        if ((final == 'M' || final == 'm') && m.count == 3)
            mouse(m.n[0], m.n[1], m.n[2], final == 'm', out);
        return Parse::done;
    }
    if (params_len > 0 && (params[0] < '0' || params[0] > ';')) return Parse::done; // private
    for (size_t k = 0; k < params_len; ++k)
        if (params[k] < '0' || params[k] > ';') return Parse::done; // intermediates: not a key
    Params prm = parse_params(params, params_len);
    uint8_t key = 0;
    if (final == '~') {
        key = tilde_key(prm.n[0]);
    } else if (final == 'Z') {
        key = scan_back_tab;
    } else {
        // Modifiers (Esc [ 1 ; 5 C) are not told apart: the key is the key.
        key = letter_key(final);
    }
    if (key) out.push_back(InputEvent::make_key(0, key));
    return Parse::done;
}

// pending_ starts with Esc O.
InputDecoder::Parse InputDecoder::parse_ss3(size_t &used, std::vector<InputEvent> &out) {
    const size_t size = pending_.size();
    size_t i = 2;
    // Some terminals put a modifier digit before the final letter.
    while (i < size && i < 6 && ((pending_[i] >= '0' && pending_[i] <= '9') || pending_[i] == ';'))
        ++i;
    if (i >= size) return Parse::incomplete;
    uint8_t final = pending_[i];
    if (final < 0x40 || final > 0x7E) return Parse::not_sequence;
    used = i + 1;
    if (uint8_t key = letter_key(final)) {
        out.push_back(InputEvent::make_key(0, key));
    } else if (int c = keypad_char(final); c >= 0) {
        out.push_back(InputEvent::make_key(static_cast<uint8_t>(c)));
    }
    return Parse::done;
}

InputDecoder::Parse InputDecoder::parse_x10_mouse(size_t start, size_t &used,
                                                  std::vector<InputEvent> &out) {
    if (pending_.size() < start + 3) return Parse::incomplete;
    int b = pending_[start] - 32, column = pending_[start + 1] - 32, row = pending_[start + 2] - 32;
    used = start + 3;
    if (b < 0 || column < 1 || row < 1) return Parse::done; // off the terminal's range
    bool release = (b & 3) == 3 && !(b & 32) && !(b & 64);
    mouse(b, column, row, release, out);
    return Parse::done;
}

void InputDecoder::mouse(int code, int column, int row, bool release,
                         std::vector<InputEvent> &out) {
    if (code & 64) return; // the wheel: the PC mouse had none
    column = std::clamp(column, 1, max_cell);
    row = std::clamp(row, 1, max_cell);
    int button = code & 3;
    bool motion = code & 32;
    // SGR names the button that went up; X10 only says "released".
    unsigned bit = button == 0 ? 1u : button == 2 ? 2u : 0u;
    if (release) {
        buttons_ = button == 3 ? 0u : buttons_ & ~bit;
    } else if (motion) {
        // A drag names the button held: a press we never saw still counts.
        if (button == 3)
            buttons_ = 0;
        else
            buttons_ |= bit;
    } else {
        buttons_ |= bit;
        if (!bit) return; // the middle button: not reported
    }
    out.push_back(InputEvent::make_mouse((column - 1) * 8, (row - 1) * 8, buttons_));
}

InputDecoder::Parse InputDecoder::parse_utf8(size_t &used, std::vector<InputEvent> &out) {
    uint8_t b = pending_[0];
    size_t len = b >= 0xF0 && b < 0xF8 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    if (len == 0 || b >= 0xF8) return Parse::not_sequence;
    for (size_t k = 1; k < len; ++k) {
        if (k >= pending_.size()) return Parse::incomplete;
        if ((pending_[k] & 0xC0) != 0x80) return Parse::not_sequence;
    }
    char32_t c = b & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) c = (c << 6) | (pending_[k] & 0x3F);
    used = len;
    int code = cp437::from_unicode(c);
    if (code >= 0) out.push_back(InputEvent::make_key(static_cast<uint8_t>(code)));
    return Parse::done;
}

} // namespace host
