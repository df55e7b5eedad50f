/*
 * Holds keys and mouse reports between the user and the emulated PC. A host adds them as they come
 * and calls deliver() to pass on what the PC can take; deadline() tells it when to call again even
 * if the program reads nothing.
 */
#include "host/input_queue.hpp"

#include "pc/mouse_driver.hpp"

namespace host {

bool InputQueue::add_key(pc::keyboard::Keystroke key) {
    if (keys_.size() < max_keys) {
        keys_.push_back(key);
        return true;
    }
    // The result is still false, although the Esc itself is now queued.
    if (key.ch == 27) {
        keys_.clear();
        keys_.push_back(key);
    }
    return false;
}

void InputQueue::add_report(int x, int y, unsigned buttons, uint64_t now_ns) {
    if (!reports_.empty()) {
        Report &last = reports_.back();
        // Hovers collapse into the last report, and so does anything that comes once the queue is
        // full. Keeping the old time stops steady movement from putting off staleness.
        if ((last.buttons == 0 && buttons == 0) || reports_.size() >= max_reports) {
            last.x = x; // keeps its place, and its age
            last.y = y;
            last.buttons = buttons;
            return;
        }
        if (last.x == x && last.y == y && last.buttons == buttons) return; // nothing new
    }
    reports_.push_back({x, y, buttons, now_ns});
}

bool InputQueue::deliver(uint64_t now_ns) {
    bool delivered = false;
    while (!keys_.empty()) {
        int before = pc::keyboard::buffered();
        pc::keyboard::type(keys_.front());
        if (pc::keyboard::buffered() == before) break; // full: the rest waits here
        keys_.pop_front();
        delivered = true;
    }
    if (reports_.empty()) return delivered;
    if (pc::mouse_driver::report_taken()) {
        const Report &r = reports_.front();
        pc::mouse_driver::host_input(r.x, r.y, r.buttons);
        reports_.pop_front();
        return true;
    }
    if (now_ns - reports_.front().at_ns > stale_report_ns) {
        // The newest report goes in and the backlog is dropped.
        const Report &r = reports_.back();
        pc::mouse_driver::host_input(r.x, r.y, r.buttons);
        reports_.clear();
        return true;
    }
    return delivered;
}

void InputQueue::clear() {
    keys_.clear();
    reports_.clear();
}

std::optional<uint64_t> InputQueue::deadline() const {
    if (reports_.empty() || pc::mouse_driver::report_taken()) return std::nullopt;
    // The extra nanosecond matches the strict comparison in deliver(): at exactly 250 ms a report
    // is not stale yet.
    return reports_.front().at_ns + stale_report_ns + 1;
}

} // namespace host
