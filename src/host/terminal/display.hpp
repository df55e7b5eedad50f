// The composed frame on a terminal: CP437 through Unicode, the VGA colours
// through what the terminal has, the hardware cursor in its shape. ncursesw
// takes and gives back the terminal; the frames are written here, in one
// write each: only the cells that changed since the last frame, every
// attribute change once (both colours in one sequence), the cursor moved
// the shortest way, and nothing reset at the end.
#pragma once

#include "host/frame.hpp"
#include "host/pixels.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace host {

// How the 16 PC colours reach the terminal.
enum class Palette {
    xterm256, // the VGA colours as the nearest entries 16..255 of the xterm palette
    ansi16,   // the 16 ANSI colours, whatever the terminal's theme makes of them
    ansi8,    // 8 colours, bold for the bright foregrounds
    mono,     // no colours: bold for bright foregrounds, reverse for backgrounds
};

class Display {
  public:
    static constexpr int columns = 80, rows = 25;

    // What the terminal description of `term` says, without taking the
    // terminal.
    struct Description {
        bool known = false;         // there is a description, with cursor addressing
        bool reports_mouse = false; // it has a mouse key (kmous)
    };
    static Description describe(const std::string &term, int out_fd);

    // Takes the terminal on out_fd (in_fd is the same terminal's input,
    // which ncurses never reads) as terminal type `term`. Returns null, with
    // the reason in `error`, when ncurses cannot drive that terminal.
    static std::unique_ptr<Display> open(int in_fd, int out_fd, const std::string &term,
                                         std::string &error);
    ~Display(); // restores the terminal if still taken
    Display(const Display &) = delete;
    Display &operator=(const Display &) = delete;

    Palette palette() const { return palette_; }
    // Whether the terminal's description says it reports the mouse.
    bool reports_mouse() const { return reports_mouse_; }
    // Asks the terminal for mouse reports (button events with drags, SGR
    // coordinates) or stops them; kept across release and retake.
    void set_mouse_reports(bool on);

    // Shows the frame: sends what changed since the last one.
    void show(const Frame &frame);
    // Forgets what the terminal shows, so the next show() draws everything.
    void invalidate();
    // The terminal's bell.
    void alert();
    // Takes the terminal's size again (after SIGWINCH); the next show() draws
    // everything, or the size notice while the terminal is too small.
    void resize(int term_rows, int term_cols);
    bool too_small() const { return too_small_; }

    // Gives the terminal back as it was (mouse reports off, cursor shown,
    // the normal screen), and takes it again; both idempotent.
    void release();
    void retake();
    // After the process was stopped and continued by someone else: puts our
    // terminal modes and mouse reports back and draws everything again.
    void reassert();
    bool taken() const { return taken_; }
    // True when the next show draws everything (after a resize or a
    // redraw request), whatever the frame.
    bool whole_pending() const { return whole_; }

    // The escape sequences that give the terminal back, for a crash handler
    // that cannot call ncurses: mouse reports off, attributes reset, the
    // cursor shown in the terminal's own shape, the normal screen.
    const std::string &restore_sequence() const { return restore_sequence_; }

  private:
    Display() = default;
    struct Impl;
    struct Pen;
    struct Look;
    void draw_notice();
    Look look_of(uint16_t word) const;
    void set_pen(std::string &out, const Pen &want);
    void move_to(std::string &out, int col, int row, const uint16_t *row_cells);
    std::string place_cursor(const Frame &frame);
    void write_raw(const std::string &bytes);

    std::unique_ptr<Impl> impl_;
    int out_fd_ = -1;
    Palette palette_ = Palette::mono;
    bool reports_mouse_ = false;
    bool mouse_reports_ = false;
    bool taken_ = false;
    bool too_small_ = false;
    bool whole_ = true; // next show() draws every cell
    int term_rows_ = 0, term_cols_ = 0;
    uint16_t shown_[columns * rows] = {};
    Frame::Cursor shown_cursor_ = Frame::Cursor::none;
    int shown_cursor_col_ = -1, shown_cursor_row_ = -1;
    bool cursor_known_ = false;
    std::string restore_sequence_;
    std::string mouse_on_, mouse_off_;
};

// Colour helpers, for the display and for tests.
// The xterm palette entry (16..255) nearest to PC colour c (0..15).
int xterm256_for(int pc_colour);
// The ANSI colour (0..15) for PC colour c: blue and red, cyan and brown swap.
int ansi_for(int pc_colour);
// The VGA palette's RGB: vga_rgb in host/pixels.hpp.

} // namespace host
