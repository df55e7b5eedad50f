// The deterministic host for tests: virtual time that moves only when the
// program waits (and then runs every timer tick that falls in the wait),
// keys and mouse reports scripted at virtual times, a recorder of speaker
// changes, and helpers to read the screen.
#pragma once

#include "host/frame.hpp"
#include "pc/host.hpp"
#include "pc/speaker.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace host {

class Headless final : public pc::Host, public pc::speaker::Sink {
  public:
    // What run() gives when the script ran out while the program was still
    // going (waiting for a key that never comes, or past end_at).
    static constexpr int still_running = -1000;

    struct SpeakerChange {
        uint64_t clocks;  // PIT input clocks since power-on
        uint32_t divisor; // 0: speaker off
        double ms() const;
        double hz() const; // 0 when off
    };

    // Powers the PC on with this host connected. Only one Headless at a time.
    Headless();
    ~Headless() override;
    Headless(const Headless &) = delete;
    Headless &operator=(const Headless &) = delete;

    // ---- Machine configuration (before run) ----
    void set_mouse_present(bool present);
    void set_heap_bytes(uint32_t bytes); // powers on again with that heap
    // Whether run_main shows the demo opener and the title logo (12 virtual
    // seconds and a key); skipped unless asked for.
    void set_presentation(bool shown) { presentation_ = shown; }
    // The folder the program's own files (demo songs, help text) are looked
    // for in; by default the test program's own folder.
    void set_program_dir(const std::string &dir);

    // ---- Script, in virtual milliseconds since power-on ----
    void key(double at_ms, uint8_t ch);
    // A keystroke that carries its key's place, as a window's do.
    void key_at_place(double at_ms, uint8_t ch, uint8_t scan);
    void keys(double at_ms, const std::string &text, double spacing_ms = 10);
    void key_extended(double at_ms, uint8_t scan);
    // Mouse at a 1-based screen cell (column x, row y), buttons bit 0 left,
    // bit 1 right.
    void mouse_cell(double at_ms, int x, int y, unsigned buttons);
    void mouse_px(double at_ms, int px, int py, unsigned buttons);
    void call(double at_ms, std::function<void()> action);
    // The program is stopped when virtual time reaches this (default: one
    // second after the last scripted event).
    void end_at(double ms);

    // ---- Running ----
    // The whole program, as `zimbral args...`: its exit status, or
    // still_running.
    int run_main(const std::vector<std::string> &args);
    // One procedure in the current machine state: 0 when it returned, the
    // status when it ended the program, still_running when the script ran out.
    int run(const std::function<void()> &procedure);

    // ---- Inspection ----
    double now_ms() const;
    uint8_t ch(int x, int y) const; // 1-based screen cell
    uint8_t attr(int x, int y) const;
    std::string row_text(int y) const; // the 80 characters of screen row y
    std::string text(int x, int y, int length) const;
    std::string dump() const; // 25 lines of text
    // What a display shows now: the page with the overlay layers and the
    // mouse cursor composed over it (video memory itself holds neither).
    Frame frame() const;
    uint8_t shown_ch(int x, int y) const; // 1-based screen cell of frame()
    uint8_t shown_attr(int x, int y) const;
    const std::vector<SpeakerChange> &speaker_log() const { return speaker_log_; }
    void clear_speaker_log() { speaker_log_.clear(); }

    // pc::Host
    uint64_t now_ns() override;
    void wait(uint64_t until_ns, bool wake_on_input) override;
    void poll() override;
    // pc::speaker::Sink
    void speaker_changed(uint64_t clocks, uint32_t divisor) override;

  private:
    struct Event {
        uint64_t at_ns = 0;
        uint64_t order = 0;
        enum class Kind { key, mouse, call } kind = Kind::key;
        uint8_t ch = 0, scan = 0;
        int x = 0, y = 0;
        unsigned buttons = 0;
        std::function<void()> action;
    };
    struct ScriptEnd {};

    void schedule(Event e);
    void advance_to(uint64_t ns);
    bool deliver_due(); // true when input was delivered
    void power_on();

    uint64_t now_ = 0;
    uint64_t order_ = 0;
    uint64_t end_ns_ = 0;
    uint64_t last_event_ns_ = 0; // the latest time anything was scripted for
    bool end_set_ = false;
    bool mouse_present_ = true;
    bool presentation_ = false;
    uint32_t heap_bytes_;
    std::vector<Event> events_; // kept sorted by (at_ns, order)
    std::vector<SpeakerChange> speaker_log_;
};

// Milliseconds to nanoseconds, rounded.
inline uint64_t ms_to_ns(double ms) {
    return static_cast<uint64_t>(ms * 1e6 + 0.5);
}

} // namespace host
