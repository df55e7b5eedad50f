#include "host/terminal/input.hpp"

#include "host/terminal/cp437.hpp"

#include <algorithm>
#include <optional>

namespace host {
namespace {
namespace scan = pc::keyboard::scan;

constexpr uint8_t esc = 0x1B;
// Longer than any key or mouse report; what runs on past this is noise.
constexpr size_t max_sequence = 48;
// Terminal cells beyond this are far outside the 80 x 25 screen anyway.
constexpr int max_cell = 4096;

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
    case 23: return scan::f11;
    case 24: return scan::f12;
    default: return 0;
    }
}

// The Linux console and rxvt send Shift-F3 to Shift-F10 as keys of their
// own, F13 to F20: "CSI n ~" by n.
uint8_t shifted_f_key(int n) {
    switch (n) {
    case 25: return scan::f3;
    case 26: return scan::f4;
    case 28: return scan::f5;
    case 29: return scan::f6;
    case 31: return scan::f7;
    case 32: return scan::f8;
    case 33: return scan::f9;
    case 34: return scan::f10;
    default: return 0;
    }
}

// xterm's modifier parameter: 1 + Shift 1, Alt 2, Ctrl 4, Meta 8 (taken as
// Alt, as the PC had no other).
pc::keyboard::Modifiers modifiers(int parameter) {
    int bits = parameter > 1 ? parameter - 1 : 0;
    return {(bits & 1) != 0, (bits & 4) != 0, (bits & 10) != 0};
}

// A key reported by its character and modifiers (modifyOtherKeys, CSI u):
// what the PC's keyboard gives for it.
std::optional<pc::keyboard::Keystroke> character_key(int code, pc::keyboard::Modifiers m) {
    if (code <= 0 || code > 0x7E) return std::nullopt;
    uint8_t c = static_cast<uint8_t>(code);
    if (m.alt) {
        if (uint8_t s = pc::keyboard::alt_scan(c)) return pc::keyboard::Keystroke{0, s};
        return std::nullopt;
    }
    if (m.ctrl) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            return pc::keyboard::Keystroke{static_cast<uint8_t>(c & 0x1F), 0};
        return std::nullopt;
    }
    if (c == 0x7F || c == 0x08) return pc::keyboard::Keystroke{8, 0};
    if (m.shift && c == 9) return pc::keyboard::Keystroke{0, scan::back_tab};
    if (m.shift && c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
    return pc::keyboard::Keystroke{c, 0};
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

// rxvt's arrows with a modifier: lower-case finals, Shift in CSI and Ctrl
// in SS3.
uint8_t rxvt_arrow(uint8_t c) {
    switch (c) {
    case 'a': return scan::up;
    case 'b': return scan::down;
    case 'c': return scan::right;
    case 'd': return scan::left;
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
    old_bytes_ = pending_.size();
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

void InputDecoder::drop_front(size_t n) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(n));
    old_bytes_ -= std::min(old_bytes_, n);
}

void InputDecoder::key(uint8_t scan_code, std::vector<InputEvent> &out) {
    pc::keyboard::Modifiers m = modifiers_;
    if (alt_prefix_) m.alt = true;
    out.push_back(InputEvent::make_key(0, pc::keyboard::modified_scan(scan_code, m)));
}

void InputDecoder::decode(bool flush, std::vector<InputEvent> &out) {
    size_t i = 0;
    while (i < pending_.size()) {
        uint8_t b = pending_[i];
        size_t used = 0;
        if (b == esc) {
            drop_front(i);
            i = 0;
            // Bytes of one read come from one key press: an Esc with more
            // behind it in the same read is Alt with that key, as the Linux
            // console, tmux and xterm's metaSendsEscape send it.
            bool joined = old_bytes_ == 0 && pending_.size() >= 2;
            Parse r = parse_escape(used, out);
            if (r == Parse::done) {
                i = used;
                continue;
            }
            if (r == Parse::incomplete && !flush) break;
            if (joined && alt_key(out)) {
                i = 2;
                continue;
            }
            // Esc on its own, or the start of something that never finished:
            // the Esc key, and what follows is typed as it came.
            out.push_back(InputEvent::make_key(27));
            i = 1;
            flush = false; // only the Esc that waited is taken alone
            continue;
        }
        if (b >= 0x80) {
            drop_front(i);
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
    drop_front(std::min(i, pending_.size()));
}

// pending_[0] is Esc.
InputDecoder::Parse InputDecoder::parse_escape(size_t &used, std::vector<InputEvent> &out) {
    if (pending_.size() < 2) return Parse::incomplete;
    if (pending_[1] == '[') return parse_csi(used, out);
    if (pending_[1] == 'O') return parse_ss3(used, out);
    // Esc before a key's sequence in the same read: Alt with that key
    // (rxvt's Alt-arrows, and Alt-prefixed keys in tmux).
    if (pending_[1] == esc && old_bytes_ == 0 && !alt_prefix_) {
        if (pending_.size() < 3) return Parse::incomplete;
        if (pending_[2] != '[' && pending_[2] != 'O') return Parse::not_sequence;
        pending_.erase(pending_.begin());
        alt_prefix_ = true;
        Parse r = parse_escape(used, out);
        alt_prefix_ = false;
        if (r == Parse::done) {
            used += 1;
            pending_.insert(pending_.begin(), esc); // dropped with the rest
            return r;
        }
        pending_.insert(pending_.begin(), esc);
        return r == Parse::incomplete ? r : Parse::not_sequence;
    }
    return Parse::not_sequence;
}

// pending_ is Esc and a character that came with it: Alt with the
// character's key, when the PC has a code for it.
bool InputDecoder::alt_key(std::vector<InputEvent> &out) {
    uint8_t c = pending_[1];
    uint8_t code = c == 13 ? 0x1C : c == 0x7F || c == 0x08 ? 0x0E : pc::keyboard::alt_scan(c);
    if (!code) return false;
    out.push_back(InputEvent::make_key(0, code));
    return true;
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
    // Parameters and intermediates. rxvt ends its Shift keys with '$' after
    // a number alone; elsewhere '$' is an intermediate (as in a terminal's
    // mode report, CSI n ; m $ y).
    bool digits = true;
    while (i < size && p[i] >= 0x20 && p[i] <= 0x3F && !(p[i] == '$' && i > 2 && digits)) {
        digits = digits && p[i] >= '0' && p[i] <= '9';
        ++i;
    }
    if (i >= size) {
        if (i >= max_sequence) { // noise: drop it
            used = size;
            return Parse::done;
        }
        return Parse::incomplete;
    }
    uint8_t final = p[i];
    if ((final < 0x40 || final > 0x7E) && !(final == '$' && digits)) {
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
    // A key with its character and modifiers: xterm's modifyOtherKeys
    // (CSI 27 ; m ; c ~) and the CSI u form (CSI c ; m u).
    if ((final == '~' && prm.n[0] == 27 && prm.count == 3) || final == 'u') {
        int code = final == 'u' ? prm.n[0] : prm.n[2];
        if (auto k = character_key(code, modifiers(prm.n[1])))
            out.push_back(InputEvent::make_key(k->ch, k->scan));
        return Parse::done;
    }
    modifiers_ = modifiers(prm.count >= 2 ? prm.n[1] : 0);
    uint8_t code = 0;
    if (final == '~' || final == '^' || final == '@' || final == '$') {
        // rxvt says Ctrl with '^', Ctrl-Shift with '@', Shift with '$'.
        if (final == '^' || final == '@') modifiers_.ctrl = true;
        if (final == '$' || final == '@') modifiers_.shift = true;
        code = tilde_key(prm.n[0]);
        if (!code && (code = shifted_f_key(prm.n[0]))) modifiers_.shift = true;
    } else if (final == 'Z') {
        code = scan::back_tab;
    } else if (uint8_t arrow = rxvt_arrow(final)) {
        code = arrow;
        modifiers_.shift = true;
    } else {
        code = letter_key(final);
    }
    if (code) key(code, out);
    modifiers_ = {};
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
    Params prm = parse_params(pending_.data() + 2, i - 2);
    modifiers_ = modifiers(prm.count >= 1 ? prm.n[prm.count >= 4 ? 3 : prm.count - 1] : 0);
    if (uint8_t code = letter_key(final)) {
        key(code, out);
    } else if (uint8_t arrow = rxvt_arrow(final)) {
        modifiers_.ctrl = true;
        key(arrow, out);
    } else if (int c = keypad_char(final); c >= 0) {
        out.push_back(InputEvent::make_key(static_cast<uint8_t>(c)));
    }
    modifiers_ = {};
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
