// What a host has taken from the user and the program has not read yet:
// keys beyond the BIOS keyboard buffer, bounded as a keyboard buffer is, and
// mouse reports handed to the driver one at a time, each once the program
// has read the last, so that a polling program sees every cell of a drag.
#pragma once

#include "pc/keyboard.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace host {

class InputQueue {
  public:
    // A held key repeats 30 times a second: this is seconds of typing ahead.
    static constexpr size_t max_keys = 256;
    // A hover is only ever needed where it ends; a drag is kept report by
    // report, up to this many.
    static constexpr size_t max_reports = 4096;
    // A program that polls the mouse reads it every few tens of
    // milliseconds. One that has not read it for this long is not looking
    // (a title screen waiting for a key): the driver then gets where the
    // mouse is now, not a backlog of clicks to replay later.
    static constexpr uint64_t stale_report_ns = 250000000;

    // Queues a key; false when the queue is full and the key was dropped.
    // An Esc that comes while keys are being dropped is the user's way out:
    // it goes in, in place of what was waiting.
    bool add_key(pc::keyboard::Keystroke key);
    // Queues where the mouse is (driver pixels) and the buttons held.
    void add_report(int x, int y, unsigned buttons, uint64_t now_ns);
    // Hands over what the program can take now: every key the keyboard
    // buffer has room for, and one mouse report. True when anything went.
    bool deliver(uint64_t now_ns);
    void clear();
    // When a waiting report goes stale and must be handed over anyway.
    std::optional<uint64_t> deadline() const;

  private:
    struct Report {
        int x, y;
        unsigned buttons;
        uint64_t at_ns;
    };
    std::deque<pc::keyboard::Keystroke> keys_;
    std::deque<Report> reports_;
};

} // namespace host
