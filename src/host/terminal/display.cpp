#include "host/terminal/display.hpp"

#include "host/terminal/cp437.hpp"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <langinfo.h>
#include <unistd.h>

namespace host {

namespace {
// term.h makes macros of `columns` and `lines`: the page's size goes by
// these names here.
constexpr int page_cols = 80, page_rows = 25;

uint32_t xterm_rgb(int index) {
    static constexpr int level[6] = {0, 95, 135, 175, 215, 255};
    if (index >= 232) {
        uint32_t g = static_cast<uint32_t>(8 + 10 * (index - 232));
        return g << 16 | g << 8 | g;
    }
    int i = index - 16;
    return static_cast<uint32_t>(level[i / 36]) << 16 |
           static_cast<uint32_t>(level[i / 6 % 6]) << 8 | static_cast<uint32_t>(level[i % 6]);
}

// A terminfo string, or null when the terminal has none.
const char *cap(const char *name) {
    char *s = tigetstr(const_cast<char *>(name));
    return s == nullptr || s == reinterpret_cast<char *>(-1) ? nullptr : s;
}

// A terminfo string without its padding ("$<5>"), for writing raw.
std::string unpadded(const char *s) {
    std::string out;
    if (!s) return out;
    for (const char *p = s; *p; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char *end = std::strchr(p, '>');
            if (end) {
                p = end;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

// Mouse reports with SGR coordinates: any-event tracking, so that the
// pointer is known while no button is held (the mouse cursor follows it and
// F1 sounds the row under it), over button-event tracking (drags) for
// terminals without it, over plain clicks for terminals that know no better.
constexpr const char *mouse_on_sequence = "\033[?1000h\033[?1002h\033[?1003h\033[?1006h";
constexpr const char *mouse_off_sequence = "\033[?1006l\033[?1003l\033[?1002l\033[?1000l";
} // namespace

int ansi_for(int c) {
    static constexpr int order[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return order[c & 7] + (c & 8);
}

int xterm256_for(int c) {
    uint32_t want = vga_rgb(c);
    int best = 16;
    long best_d = -1;
    for (int i = 16; i < 256; ++i) {
        uint32_t have = xterm_rgb(i);
        long d = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
            long a = (want >> shift) & 0xFF, b = (have >> shift) & 0xFF;
            d += (a - b) * (a - b);
        }
        if (best_d < 0 || d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return best;
}

struct Display::Impl {
    SCREEN *screen = nullptr;
    FILE *out = nullptr;
    FILE *in = nullptr;
    bool rgb = false;             // the terminal takes colours as 0xRRGGBB
    int pair8[8][8] = {};         // ansi8: pair by (foreground & 7, background)
    std::string cursor_shape_set; // Ss, with %p1 the DECSCUSR shape
    std::string cursor_shape_reset;
    bool shape_changed = false;
};

Display::Description Display::describe(const std::string &term, int out_fd) {
    Description d;
    int err = 0;
    TERMINAL *before = cur_term;
    if (setupterm(term.c_str(), out_fd, &err) != OK) {
        set_curterm(before);
        return d;
    }
    d.known = cap("cup") != nullptr;
    d.reports_mouse = cap("kmous") != nullptr;
    del_curterm(set_curterm(before));
    return d;
}

std::unique_ptr<Display> Display::open(int in_fd, int out_fd, const std::string &term,
                                       std::string &error) {
    const char *codeset = nl_langinfo(CODESET);
    if (!codeset || std::strcmp(codeset, "UTF-8") != 0) {
        error = "the screen is drawn in UTF-8, and the locale is not a UTF-8 one";
        return nullptr;
    }
    std::unique_ptr<Display> d(new Display);
    d->impl_ = std::make_unique<Impl>();
    Impl &im = *d->impl_;
    d->out_fd_ = out_fd;
    int out_copy = dup(out_fd), in_copy = dup(in_fd);
    im.out = out_copy >= 0 ? fdopen(out_copy, "w") : nullptr;
    im.in = in_copy >= 0 ? fdopen(in_copy, "r") : nullptr;
    if (!im.out || !im.in) {
        error = std::strerror(errno);
        if (im.out)
            std::fclose(im.out);
        else if (out_copy >= 0)
            close(out_copy);
        if (im.in)
            std::fclose(im.in);
        else if (in_copy >= 0)
            close(in_copy);
        im.out = im.in = nullptr;
        return nullptr;
    }
    // The size comes from the terminal, not from stale LINES and COLUMNS.
    use_env(TRUE);
    use_tioctl(TRUE);
    im.screen = newterm(term.c_str(), im.out, im.in);
    if (!im.screen) {
        error = "cannot drive a terminal of type '" + term + "'";
        std::fclose(im.out);
        std::fclose(im.in);
        im.out = im.in = nullptr;
        return nullptr;
    }
    set_term(im.screen);
    if (!cap("cup")) {
        error = "the terminal '" + term + "' cannot place its cursor";
        endwin();
        delscreen(im.screen);
        im.screen = nullptr;
        std::fclose(im.out);
        std::fclose(im.in);
        im.out = im.in = nullptr;
        return nullptr;
    }
    d->taken_ = true;

    cbreak();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    typeahead(-1); // we read the input ourselves; never let ncurses look at it
    leaveok(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    // Ctrl-S, Ctrl-Q, Ctrl-V and Ctrl-O are keys here, not flow control.
    struct termios t;
    if (tcgetattr(out_fd, &t) == 0) {
        t.c_iflag &= ~static_cast<tcflag_t>(IXON | ISTRIP | INLCR | IGNCR | ICRNL);
        t.c_lflag &= ~static_cast<tcflag_t>(IEXTEN);
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        tcsetattr(out_fd, TCSANOW, &t);
        def_prog_mode();
    }

    d->reports_mouse_ = cap("kmous") != nullptr;
    if (has_colors() && start_color() == OK) {
        int colours = COLORS, pairs = COLOR_PAIRS;
        im.rgb = colours > 256 || tigetflag(const_cast<char *>("RGB")) > 0;
        if (colours >= 256 && pairs >= 129)
            d->palette_ = Palette::xterm256;
        else if (colours >= 16 && pairs >= 129)
            d->palette_ = Palette::ansi16;
        else if (colours >= 8 && pairs >= 64)
            d->palette_ = Palette::ansi8;
    }
    switch (d->palette_) {
    case Palette::xterm256:
    case Palette::ansi16:
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < 16; ++fg) {
                auto colour = [&](int c) {
                    if (d->palette_ == Palette::ansi16) return ansi_for(c);
                    return im.rgb ? static_cast<int>(vga_rgb(c)) : xterm256_for(c);
                };
                init_extended_pair(1 + bg * 16 + fg, colour(fg), colour(bg));
            }
        break;
    case Palette::ansi8: {
        // Pair 0 is the terminal's own colours, so 63 pairs are ours: every
        // pair but magenta on magenta, whose text nobody would see.
        int next = 1;
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < 8; ++fg) {
                if (fg == 5 && bg == 5) continue;
                im.pair8[fg][bg] = next;
                init_pair(static_cast<short>(next++), static_cast<short>(ansi_for(fg)),
                          static_cast<short>(ansi_for(bg)));
            }
        break;
    }
    case Palette::mono: break;
    }

    if (const char *ss = cap("Ss")) im.cursor_shape_set = ss;
    if (const char *se = cap("Se")) im.cursor_shape_reset = se;

    d->mouse_on_ = mouse_on_sequence;
    d->mouse_off_ = mouse_off_sequence;
    d->restore_sequence_ = mouse_off_sequence;
    d->restore_sequence_ += cap("sgr0") ? unpadded(cap("sgr0")) : std::string("\033[m");
    d->restore_sequence_ += unpadded(cap("cnorm"));
    d->restore_sequence_ += unpadded(cap("Se"));
    d->restore_sequence_ += unpadded(cap("rmcup"));

    d->term_rows_ = LINES;
    d->term_cols_ = COLS;
    d->too_small_ = LINES < page_rows || COLS < page_cols;
    curs_set(0);
    // Until ncurses has once come back from endwin it treats every cursor
    // move as a caller's own and flushes it: a frame would go out in a write
    // for each line it touches. Left and taken back now, before anything is
    // drawn, a frame goes out in one write.
    endwin();
    doupdate();
    return d;
}

Display::~Display() {
    if (!impl_ || !impl_->screen) return;
    release();
    delscreen(impl_->screen);
    std::fclose(impl_->out);
    std::fclose(impl_->in);
}

// Our own sequences go straight to the terminal, and only while ncurses
// has nothing buffered (after doupdate or before endwin).
void Display::alert() {
    if (taken_) write_raw("\a");
}

void Display::write_raw(const std::string &bytes) {
    const char *p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(out_fd_, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return; // the terminal has gone: nothing to restore
        p += n;
        left -= static_cast<size_t>(n);
    }
}

void Display::set_mouse_reports(bool on) {
    mouse_reports_ = on;
    if (taken_) write_raw(on ? mouse_on_ : mouse_off_);
}

void Display::invalidate() {
    whole_ = true;
    cursor_known_ = false;
}

void Display::resize(int term_rows, int term_cols) {
    if (!taken_) return;
    if (term_rows > 0 && term_cols > 0) resize_term(term_rows, term_cols);
    term_rows_ = LINES;
    term_cols_ = COLS;
    too_small_ = LINES < page_rows || COLS < page_cols;
    invalidate();
}

void Display::draw_notice() {
    werase(stdscr);
    wchar_t text[96];
    std::swprintf(text, sizeof text / sizeof text[0],
                  L"zimbral needs 80 \u00D7 25 (this is %d \u00D7 %d)", term_cols_, term_rows_);
    attr_set(A_NORMAL, 0, nullptr);
    mvwaddnwstr(stdscr, 0, 0, text, term_cols_);
    curs_set(0);
    shown_cursor_ = Frame::Cursor::none;
    wnoutrefresh(stdscr);
    doupdate();
}

void Display::put_cell(int col, int row, uint16_t word) {
    uint8_t ch = word & 0xFF, attr = word >> 8;
    int fg = attr & 15, bg = (attr >> 4) & 7;
    wchar_t text[2] = {static_cast<wchar_t>(cp437::to_unicode[ch]), 0};
    attr_t a = (attr & 0x80) ? A_BLINK : A_NORMAL;
    int pair = 0;
    switch (palette_) {
    case Palette::xterm256:
    case Palette::ansi16: pair = 1 + bg * 16 + fg; break;
    case Palette::ansi8: {
        int f = fg & 7;
        if (fg & 8) a |= A_BOLD;
        if (f == bg && !(fg & 8)) {
            // Text in its own background colour cannot be seen: a blank.
            text[0] = L' ';
            f = bg == 7 ? 0 : 7;
        } else if (f == 5 && bg == 5) {
            f = 7; // light magenta on magenta: the one pair we lack
        }
        pair = impl_->pair8[f][bg];
        break;
    }
    case Palette::mono:
        if (fg & 8) a |= A_BOLD;
        if (bg != 0) a |= A_REVERSE;
        break;
    }
    cchar_t cell;
    setcchar(&cell, text, a, 0, &pair);
    mvwadd_wchnstr(stdscr, row, col, &cell, 1);
}

// Returns the cursor shape sequence to send once ncurses has drawn.
std::string Display::place_cursor(const Frame &f) {
    bool inside = f.cursor_col >= 0 && f.cursor_col < page_cols && f.cursor_row >= 0 &&
                  f.cursor_row < page_rows;
    Frame::Cursor shape = inside ? f.cursor : Frame::Cursor::none;
    if (shape != Frame::Cursor::none) wmove(stdscr, f.cursor_row, f.cursor_col);
    if (cursor_known_ && shape == shown_cursor_) return {};
    std::string sequence;
    curs_set(shape == Frame::Cursor::none ? 0 : 1);
    if (shape != Frame::Cursor::none && !impl_->cursor_shape_set.empty()) {
        // The PC's cursors blink: an underline normally, a block when solid.
        sequence = unpadded(
            tiparm(impl_->cursor_shape_set.c_str(), shape == Frame::Cursor::solid ? 1 : 3));
        impl_->shape_changed = true;
    } else if (shape != Frame::Cursor::none) {
        curs_set(shape == Frame::Cursor::solid ? 2 : 1);
    }
    shown_cursor_ = shape;
    cursor_known_ = true;
    return sequence;
}

void Display::show(const Frame &f) {
    if (!taken_) return;
    if (too_small_) {
        if (whole_) {
            draw_notice();
            whole_ = false;
        }
        return;
    }
    bool changed = false;
    if (whole_) {
        werase(stdscr);
        clearok(curscr, TRUE);
        changed = true;
    }
    for (int i = 0; i < page_cols * page_rows; ++i) {
        uint16_t word = f.cells[i];
        if (!whole_ && word == shown_[i]) continue;
        shown_[i] = word;
        put_cell(i % page_cols, i / page_cols, word);
        changed = true;
    }
    whole_ = false;
    bool cursor_moved = f.cursor != Frame::Cursor::none &&
                        (f.cursor_col != shown_cursor_col_ || f.cursor_row != shown_cursor_row_);
    if (changed || cursor_moved || !cursor_known_ || f.cursor != shown_cursor_) {
        std::string shape = place_cursor(f);
        shown_cursor_col_ = f.cursor_col;
        shown_cursor_row_ = f.cursor_row;
        wnoutrefresh(stdscr);
        doupdate();
        if (!shape.empty()) write_raw(shape);
    }
}

void Display::release() {
    if (!taken_) return;
    std::string bytes = mouse_off_;
    if (impl_->shape_changed) bytes += unpadded(impl_->cursor_shape_reset.c_str());
    write_raw(bytes);
    impl_->shape_changed = false;
    attr_set(A_NORMAL, 0, nullptr);
    curs_set(1);
    endwin();
    taken_ = false;
}

void Display::reassert() {
    if (!taken_) return;
    reset_prog_mode();
    if (mouse_reports_) write_raw(mouse_on_);
    invalidate();
}

void Display::retake() {
    if (taken_) return;
    reset_prog_mode();
    taken_ = true;
    invalidate();
    doupdate(); // back on the program's screen
    if (mouse_reports_) write_raw(mouse_on_);
}

} // namespace host
