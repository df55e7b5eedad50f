/*
 * Runs the program against a virtual clock and a sorted list of scripted events. The scripting
 * calls each become an Event through schedule(). While the program waits, wait() alternates
 * between deliver_due(), which hands over what is due, and advance_to(), which runs the timer up
 * to the next event or the end of the wait. When the clock would pass the end of the script,
 * wait() throws ScriptEnd, which run() turns into still_running.
 */
#include "host/headless.hpp"

#include "pc/dos.hpp"
#include "pc/keyboard.hpp"
#include "pc/machine.hpp"
#include "pc/mouse_driver.hpp"
#include "pc/pit.hpp"
#include "pc/video.hpp"
#include "shell/facade.hpp"

#include <algorithm>
#include <stdexcept>

namespace host {

double Headless::SpeakerChange::ms() const {
    return clocks * 1000.0 / pc::pit_hz;
}
double Headless::SpeakerChange::hz() const {
    // A divisor of 0 means silence, so it must not reach the division.
    return divisor ? static_cast<double>(pc::pit_hz) / divisor : 0.0;
}

Headless::Headless() : heap_bytes_(pc::dos::default_heap_bytes) {
    pc::set_host(this);
    pc::speaker::set_sink(this);
    power_on();
}

// Takes this object out of the PC's host and sink pointers before it is gone, and clears the
// program folder so that the next Headless does not inherit it.
Headless::~Headless() {
    pc::dos::set_program_dirs({});
    pc::speaker::set_sink(nullptr);
    pc::set_host(nullptr);
}

// Used by the constructor and again by set_heap_bytes(). The virtual clock is not reset, and the
// mouse setting is applied again so that it survives a second power-on.
void Headless::power_on() {
    pc::dos::set_heap_size(heap_bytes_);
    pc::power_on(pc::ns_to_clocks(now_));
    pc::mouse_driver::set_present(mouse_present_);
}

void Headless::set_mouse_present(bool present) {
    mouse_present_ = present;
    pc::mouse_driver::set_present(present);
}

void Headless::set_program_dir(const std::string &dir) {
    pc::dos::set_program_dirs({dir});
}

void Headless::set_heap_bytes(uint32_t bytes) {
    heap_bytes_ = bytes;
    power_on();
}

void Headless::schedule(Event e) {
    // The running number breaks ties: events scripted for the same time are delivered in the order
    // they were scripted.
    e.order = order_++;
    last_event_ns_ = std::max(last_event_ns_, e.at_ns);
    auto pos =
        std::upper_bound(events_.begin(), events_.end(), e, [](const Event &a, const Event &b) {
            return a.at_ns != b.at_ns ? a.at_ns < b.at_ns : a.order < b.order;
        });
    events_.insert(pos, std::move(e));
}

void Headless::key(double at_ms, uint8_t ch) {
    Event e;
    e.at_ns = ms_to_ns(at_ms);
    e.kind = Event::Kind::key;
    e.ch = ch;
    schedule(std::move(e));
}

void Headless::keys(double at_ms, const std::string &text, double spacing_ms) {
    // With the default spacing, three characters from 100 ms fall due at 100, 110 and 120 ms. An
    // empty text schedules nothing.
    for (size_t i = 0; i < text.size(); ++i)
        key(at_ms + i * spacing_ms, static_cast<uint8_t>(text[i]));
}

// The character stays 0, which is how a PC keyboard marks a key known by its scan code alone.
void Headless::key_extended(double at_ms, uint8_t scan) {
    Event e;
    e.at_ns = ms_to_ns(at_ms);
    e.kind = Event::Kind::key;
    e.scan = scan;
    schedule(std::move(e));
}

void Headless::mouse_cell(double at_ms, int x, int y, unsigned buttons) {
    // Cells are 8 driver pixels each way: cell (10, 5) becomes pixel (72, 32).
    mouse_px(at_ms, (x - 1) * 8, (y - 1) * 8, buttons);
}

void Headless::mouse_px(double at_ms, int px, int py, unsigned buttons) {
    Event e;
    e.at_ns = ms_to_ns(at_ms);
    e.kind = Event::Kind::mouse;
    e.x = px;
    e.y = py;
    e.buttons = buttons;
    schedule(std::move(e));
}

void Headless::call(double at_ms, std::function<void()> action) {
    Event e;
    e.at_ns = ms_to_ns(at_ms);
    e.kind = Event::Kind::call;
    e.action = std::move(action);
    schedule(std::move(e));
}

void Headless::end_at(double ms) {
    end_ns_ = ms_to_ns(ms);
    end_set_ = true;
}

uint64_t Headless::now_ns() {
    return now_;
}
double Headless::now_ms() const {
    return now_ / 1e6;
}

void Headless::advance_to(uint64_t ns) {
    // The clock never runs backwards; a time already reached changes nothing.
    if (ns <= now_) return;
    // Ticks see the time of their own interrupt; the program sees `ns`
    // once the wait is over.
    pc::pit::run_until(pc::ns_to_clocks(ns));
    now_ = ns;
}

bool Headless::deliver_due() {
    // Keys and calls go in as they fall due. Mouse reports go in one at a
    // time, each once the program has read the one before, as the terminal
    // host hands them over; later reports wait their turn behind it.
    bool input = false, mouse_blocked = false;
    for (size_t i = 0; i < events_.size() && events_[i].at_ns <= now_;) {
        Event &e = events_[i];
        if (e.kind == Event::Kind::mouse) {
            if (mouse_blocked || !pc::mouse_driver::report_taken()) {
                mouse_blocked = true;
                ++i;
                continue;
            }
            pc::mouse_driver::host_input(e.x, e.y, e.buttons);
            // Holds back every later report in this pass, even one already due.
            mouse_blocked = true;
            input = true;
            events_.erase(events_.begin() + static_cast<long>(i));
            continue;
        }
        // The event is moved out and erased before it acts, because an action may schedule more
        // events and so shift or reallocate the list. The index stays put, since the next event
        // has moved into its slot.
        Event taken = std::move(e);
        events_.erase(events_.begin() + static_cast<long>(i));
        if (taken.kind == Event::Kind::key) {
            pc::keyboard::type({taken.ch, taken.scan});
            input = true;
        } else {
            // A call does not count as input, so it does not wake a wait by itself.
            taken.action();
        }
    }
    return input;
}

void Headless::wait(uint64_t until_ns, bool wake_on_input) {
    // Without end_at() the script ends one second after its latest event. The limit is read once,
    // on entry to the wait.
    uint64_t end = end_set_ ? end_ns_ : last_event_ns_ + 1000000000ull;
    for (;;) {
        // Delivery comes before the time check, so that events due now go in even when the wait is
        // already over.
        if (deliver_due() && wake_on_input) return;
        if (now_ >= until_ns) return;
        uint64_t next = pc::forever;
        // The list is sorted, so the first event later than now is the nearest. Overdue mouse
        // reports still held back are passed over; taking their time as the target would leave the
        // clock standing still.
        for (const Event &e : events_)
            if (e.at_ns > now_) {
                next = e.at_ns;
                break;
            }
        uint64_t target = std::min(until_ns, next);
        // With the last event at 2000 ms and no end_at(), a wait until 5000 ms runs the timer to
        // 3000 ms and then stops the program.
        if (target == pc::forever || target > end) {
            advance_to(std::max(now_, std::min(end, until_ns)));
            throw ScriptEnd{};
        }
        advance_to(target);
    }
}

void Headless::poll() {
    deliver_due();
}

void Headless::speaker_changed(uint64_t clocks, uint32_t divisor) {
    speaker_log_.push_back({clocks, divisor});
}

// ScriptEnd and ProgramExit unwind the program's stack up to here. Other exceptions pass through
// to the caller.
int Headless::run(const std::function<void()> &procedure) {
    try {
        procedure();
        return 0;
    } catch (const pc::dos::ProgramExit &e) {
        return e.status;
    } catch (const ScriptEnd &) {
        return still_running;
    }
}

int Headless::run_main(const std::vector<std::string> &args) {
    shell::reset_program();
    shell::set_presentation(presentation_);
    std::vector<std::string> argv_storage = args;
    if (argv_storage.empty()) argv_storage.push_back("zimbral");
    std::vector<char *> argv;
    // The pointers lead into argv_storage, so its strings must be complete before this loop and
    // stay untouched while the program runs.
    for (auto &a : argv_storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    return run([&] { shell::zimbral_main(static_cast<int>(argv_storage.size()), argv.data()); });
}

uint8_t Headless::ch(int x, int y) const {
    return pc::video::char_at(x - 1, y - 1);
}
uint8_t Headless::attr(int x, int y) const {
    return pc::video::attr_at(x - 1, y - 1);
}

Frame Headless::frame() const {
    Frame f;
    compose_current(f);
    return f;
}
// Composes a whole frame for each cell asked for; to read many cells, take frame() once.
uint8_t Headless::shown_ch(int x, int y) const {
    return frame().ch(x - 1, y - 1);
}
uint8_t Headless::shown_attr(int x, int y) const {
    return frame().attr(x - 1, y - 1);
}

std::string Headless::text(int x, int y, int length) const {
    std::string s;
    // Stops at the right edge: 10 characters asked for from column 78 give 3.
    for (int i = 0; i < length && x + i <= 80; ++i) s += static_cast<char>(ch(x + i, y));
    return s;
}

std::string Headless::row_text(int y) const {
    return text(1, y, 80);
}

std::string Headless::dump() const {
    std::string s;
    for (int y = 1; y <= 25; ++y) s += row_text(y) + "\n";
    return s;
}

} // namespace host
