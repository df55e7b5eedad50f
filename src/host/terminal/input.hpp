// What the terminal sends, turned into what the PC's keyboard and mouse
// would have given: BIOS keystrokes (an extended key as 0 and its scan code)
// and mouse reports in driver pixels (8 per cell). We decode the bytes
// ourselves, so that every mouse report of a read is kept (a drag arrives as
// a burst) and both the CSI and the SS3 forms of the keys are known.
#pragma once

#include "pc/keyboard.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct InputEvent {
    enum class Kind { key, mouse } kind = Kind::key;
    pc::keyboard::Keystroke key{};
    int x = 0, y = 0;     // mouse: pixels, from cell (column c, row r) as ((c-1)*8, (r-1)*8)
    unsigned buttons = 0; // mouse: bit 0 left, bit 1 right, as held after this report

    static InputEvent make_key(uint8_t ch, uint8_t scan = 0) {
        InputEvent e;
        e.key = {ch, scan};
        return e;
    }
    static InputEvent make_mouse(int x, int y, unsigned buttons) {
        InputEvent e;
        e.kind = Kind::mouse;
        e.x = x;
        e.y = y;
        e.buttons = buttons;
        return e;
    }
    bool operator==(const InputEvent &o) const {
        return kind == o.kind && key.ch == o.key.ch && key.scan == o.key.scan &&
               (kind == Kind::key || (x == o.x && y == o.y && buttons == o.buttons));
    }
};

class InputDecoder {
  public:
    // How long an Esc waits for the rest of a sequence before it counts as
    // the Esc key on its own.
    static constexpr uint64_t esc_wait_ns = 25000000;

    // Decodes `n` bytes that arrived at `now_ns`, appending what they make.
    // A sequence cut off at the end of the bytes is kept for the next call.
    void feed(const uint8_t *data, size_t n, uint64_t now_ns, std::vector<InputEvent> &out);
    void feed(const std::string &bytes, uint64_t now_ns, std::vector<InputEvent> &out) {
        feed(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), now_ns, out);
    }
    // Once the deadline has passed, what was held back is taken as typed:
    // a lone Esc is the Esc key.
    void expire(uint64_t now_ns, std::vector<InputEvent> &out);
    // When expire() will have something to do; nothing while no bytes wait.
    std::optional<uint64_t> deadline() const;

    // The buttons the terminal last said were held.
    unsigned buttons() const { return buttons_; }

  private:
    enum class Parse { done, incomplete, not_sequence };
    Parse parse_escape(size_t &used, std::vector<InputEvent> &out);
    Parse parse_csi(size_t &used, std::vector<InputEvent> &out);
    Parse parse_ss3(size_t &used, std::vector<InputEvent> &out);
    Parse parse_x10_mouse(size_t start, size_t &used, std::vector<InputEvent> &out);
    Parse parse_utf8(size_t &used, std::vector<InputEvent> &out);
    void decode(bool flush, std::vector<InputEvent> &out);
    void mouse(int button_code, int column, int row, bool release, std::vector<InputEvent> &out);
    bool alt_key(std::vector<InputEvent> &out);
    void key(uint8_t scan_code, std::vector<InputEvent> &out); // with the modifiers parsed
    void drop_front(size_t n);

    std::vector<uint8_t> pending_;
    uint64_t pending_since_ = 0;
    size_t old_bytes_ = 0; // how many of pending_ came before the last read
    pc::keyboard::Modifiers modifiers_{};
    bool alt_prefix_ = false;
    unsigned buttons_ = 0;
};

} // namespace host
