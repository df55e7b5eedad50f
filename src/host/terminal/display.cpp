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

// Attributes as the terminal takes them.
struct Display::Pen {
    int fg = -1, bg = -1; // SGR colour numbers (see put_colour); -1 the default
    bool bold = false, blink = false, reverse = false;
    bool operator==(const Pen &) const = default;
};

struct Display::Impl {
    SCREEN *screen = nullptr;
    FILE *out = nullptr;
    FILE *in = nullptr;
    bool rgb = false;             // the terminal takes colours as 0xRRGGBB
    int pair8[8][8] = {};         // ansi8: pair by (foreground & 7, background)
    std::string cursor_shape_set; // Ss, with %p1 the DECSCUSR shape
    std::string cursor_shape_reset;
    bool shape_changed = false;

    // The terminal's own strings for what a frame needs.
    std::string cup, cuf, clear, sgr0, civis, cnorm, cvvis;
    bool last_cell_scrolls = false; // auto margins without the newline glitch
    int xterm_index[16] = {};

    // What the terminal has been told, so that each change is sent once:
    // the attributes in force (unknown after anyone else wrote) and where
    // its cursor stands (-1: unknown).
    Pen pen;
    bool pen_known = false;
    // The ANSI forms most terminals have, written without terminfo's
    // interpreter.
    bool ansi_cup = false, ansi_cuf = false;
    int at_row = -1, at_col = -1;
    int shown_visible = -1; // the cursor: 0 hidden, 1 shown, -1 unknown

    void forget() {
        pen_known = false;
        at_row = at_col = -1;
        shown_visible = -1;
    }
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
    if (const char *c = cap("cup")) im.cup = c;
    if (const char *c = cap("cuf")) im.cuf = c;
    im.ansi_cup = im.cup == "\033[%i%p1%d;%p2%dH";
    im.ansi_cuf = im.cuf == "\033[%p1%dC";
    im.clear = unpadded(cap("clear"));
    im.sgr0 = cap("sgr0") ? unpadded(cap("sgr0")) : std::string("\033[m");
    im.civis = unpadded(cap("civis"));
    im.cnorm = unpadded(cap("cnorm"));
    im.cvvis = unpadded(cap("cvvis"));
    im.last_cell_scrolls =
        tigetflag(const_cast<char *>("am")) > 0 && tigetflag(const_cast<char *>("xenl")) <= 0;
    for (int c = 0; c < 16; ++c) im.xterm_index[c] = xterm256_for(c);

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
    if (impl_) impl_->forget();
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
    impl_->forget();
    werase(stdscr);
    clearok(curscr, TRUE);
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

namespace {
// The bytes of one character in UTF-8.
void put_utf8(std::string &out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}
void put_number(std::string &out, int n) {
    char digits[12];
    int len = 0;
    unsigned u = static_cast<unsigned>(n < 0 ? -n : n);
    do {
        digits[len++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    if (n < 0) out += '-';
    while (len) out += digits[--len];
}
} // namespace

// A cell as the terminal shows it: its character and attributes in the
// palette the terminal has.
struct Display::Look {
    char32_t ch;
    Pen pen;
};

Display::Look Display::look_of(uint16_t word) const {
    uint8_t ch = word & 0xFF, attr = word >> 8;
    int fg = attr & 15, bg = (attr >> 4) & 7;
    Look l{static_cast<char32_t>(cp437::to_unicode[ch]), {}};
    l.pen.blink = (attr & 0x80) != 0;
    switch (palette_) {
    case Palette::xterm256:
        // Colour numbers of 256 and up stand for 0xRRGGBB + 256.
        l.pen.fg = impl_->rgb ? 256 + static_cast<int>(vga_rgb(fg)) : impl_->xterm_index[fg];
        l.pen.bg = impl_->rgb ? 256 + static_cast<int>(vga_rgb(bg)) : impl_->xterm_index[bg];
        break;
    case Palette::ansi16:
        l.pen.fg = ansi_for(fg);
        l.pen.bg = ansi_for(bg);
        break;
    case Palette::ansi8: {
        int f = fg & 7;
        l.pen.bold = (fg & 8) != 0;
        if (f == bg && !(fg & 8)) {
            // Text in its own background colour cannot be seen: a blank.
            l.ch = U' ';
            f = bg == 7 ? 0 : 7;
        } else if (f == 5 && bg == 5) {
            f = 7; // light magenta on magenta: drawn as the other terminals' pairs have it
        }
        l.pen.fg = ansi_for(f);
        l.pen.bg = ansi_for(bg);
        break;
    }
    case Palette::mono:
        l.pen.bold = (fg & 8) != 0;
        l.pen.reverse = bg != 0;
        break;
    }
    return l;
}

namespace {
// One colour as SGR parameters: 30-37 / 90-97 (40-47 / 100-107) for the 16
// colours, 38;5;n for the xterm palette, 38;2;r;g;b for a direct colour.
void put_colour(std::string &out, int colour, bool background) {
    if (colour < 0) {
        out += background ? "49" : "39";
    } else if (colour < 8) {
        put_number(out, (background ? 40 : 30) + colour);
    } else if (colour < 16) {
        put_number(out, (background ? 100 : 90) + colour - 8);
    } else if (colour < 256) {
        out += background ? "48;5;" : "38;5;";
        put_number(out, colour);
    } else {
        uint32_t rgb = static_cast<uint32_t>(colour - 256);
        out += background ? "48;2;" : "38;2;";
        put_number(out, static_cast<int>(rgb >> 16));
        out += ';';
        put_number(out, static_cast<int>((rgb >> 8) & 0xFF));
        out += ';';
        put_number(out, static_cast<int>(rgb & 0xFF));
    }
}
} // namespace

// The attributes for the next cells, in one sequence: only what differs,
// or everything after a reset when an attribute has to go off.
void Display::set_pen(std::string &out, const Pen &want) {
    Impl &im = *impl_;
    if (im.pen_known && im.pen == want) return;
    bool reset = !im.pen_known || (im.pen.bold && !want.bold) || (im.pen.blink && !want.blink) ||
                 (im.pen.reverse && !want.reverse);
    Pen from = reset ? Pen{} : im.pen;
    std::string params;
    auto add = [&](auto put) {
        if (!params.empty()) params += ';';
        put();
    };
    if (reset) params += '0';
    if (want.bold && !from.bold) add([&] { params += '1'; });
    if (want.blink && !from.blink) add([&] { params += '5'; });
    if (want.reverse && !from.reverse) add([&] { params += '7'; });
    if (want.fg != from.fg) add([&] { put_colour(params, want.fg, false); });
    if (want.bg != from.bg) add([&] { put_colour(params, want.bg, true); });
    // "\033[0m" says no more than "\033[m".
    if (params == "0") params.clear();
    out += "\033[";
    out += params;
    out += 'm';
    im.pen = want;
    im.pen_known = true;
}

// Moves the terminal's cursor to (col, row) the shortest way we know: not
// at all, forward over the cells between (or writing them again, when they
// are few and in the pen in force), or straight there.
void Display::move_to(std::string &out, int col, int row, const uint16_t *row_cells) {
    Impl &im = *impl_;
    if (im.at_row == row && im.at_col == col) return;
    std::string jump;
    if (im.ansi_cup) {
        jump = "\033[";
        put_number(jump, row + 1);
        jump += ';';
        put_number(jump, col + 1);
        jump += 'H';
    } else {
        jump = unpadded(tiparm(im.cup.c_str(), row, col));
    }
    if (im.at_row == row && im.at_col >= 0 && im.at_col < col) {
        int gap = col - im.at_col;
        if (im.ansi_cuf) {
            std::string forward = "\033[";
            put_number(forward, gap);
            forward += 'C';
            if (forward.size() < jump.size()) jump = forward;
        } else if (!im.cuf.empty()) {
            std::string forward = unpadded(tiparm(im.cuf.c_str(), gap));
            if (forward.size() < jump.size()) jump = forward;
        }
        if (im.pen_known && row_cells) {
            // The cells between, as the terminal shows them already.
            std::string again;
            bool same_pen = true;
            for (int i = 0; i < gap && same_pen; ++i) {
                Look l = look_of(row_cells[im.at_col + i]);
                same_pen = l.pen == im.pen;
                if (same_pen) put_utf8(again, l.ch);
                if (again.size() >= jump.size()) same_pen = false;
            }
            if (same_pen) jump = again;
        }
    }
    out += jump;
    im.at_row = row;
    im.at_col = col;
}

std::string Display::place_cursor(const Frame &f) {
    Impl &im = *impl_;
    bool inside = f.cursor_col >= 0 && f.cursor_col < page_cols && f.cursor_row >= 0 &&
                  f.cursor_row < page_rows;
    Frame::Cursor shape = inside ? f.cursor : Frame::Cursor::none;
    std::string out;
    if (shape != Frame::Cursor::none) move_to(out, f.cursor_col, f.cursor_row, nullptr);
    if (cursor_known_ && shape == shown_cursor_ && im.shown_visible >= 0) return out;
    if (shape == Frame::Cursor::none) {
        out += im.civis;
        im.shown_visible = 0;
    } else if (!im.cursor_shape_set.empty()) {
        // The PC's cursors blink: an underline normally, a block when solid.
        out += im.cnorm;
        out += unpadded(tiparm(im.cursor_shape_set.c_str(), shape == Frame::Cursor::solid ? 1 : 3));
        im.shape_changed = true;
        im.shown_visible = 1;
    } else {
        out += shape == Frame::Cursor::solid && !im.cvvis.empty() ? im.cvvis : im.cnorm;
        im.shown_visible = 1;
    }
    shown_cursor_ = shape;
    cursor_known_ = true;
    return out;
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
    Impl &im = *impl_;
    std::string out;
    bool changed = false;
    if (whole_) {
        out += im.sgr0;
        im.pen = Pen{};
        im.pen_known = true;
        out += im.clear;
        im.at_row = im.at_col = -1;
        changed = true;
    }
    for (int i = 0; i < page_cols * page_rows; ++i) {
        uint16_t word = f.cells[i];
        if (!whole_ && word == shown_[i]) continue;
        int col = i % page_cols, row = i / page_cols;
        // Where the last cell would scroll the page, it stays as it was.
        if (im.last_cell_scrolls && row == page_rows - 1 && col == page_cols - 1) continue;
        Look l = look_of(word);
        move_to(out, col, row, f.cells + row * page_cols);
        set_pen(out, l.pen);
        put_utf8(out, l.ch);
        shown_[i] = word;
        // At the last column the cursor waits to wrap: where it stands is
        // the terminal's business.
        if (col + 1 < page_cols) {
            im.at_col = col + 1;
        } else {
            im.at_row = im.at_col = -1;
        }
        changed = true;
    }
    whole_ = false;
    bool cursor_moved = f.cursor != Frame::Cursor::none &&
                        (f.cursor_col != shown_cursor_col_ || f.cursor_row != shown_cursor_row_);
    if (changed || cursor_moved || !cursor_known_ || f.cursor != shown_cursor_) {
        out += place_cursor(f);
        shown_cursor_col_ = f.cursor_col;
        shown_cursor_row_ = f.cursor_row;
    }
    if (!out.empty()) write_raw(out);
}

void Display::release() {
    if (!taken_) return;
    std::string bytes = mouse_off_;
    if (impl_->shape_changed) bytes += unpadded(impl_->cursor_shape_reset.c_str());
    bytes += impl_->sgr0;
    bytes += impl_->cnorm;
    write_raw(bytes);
    impl_->forget();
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
