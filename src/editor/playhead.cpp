#include "editor/playhead.hpp"

#include "editor/block.hpp"
#include "editor/screen.hpp"
#include "mouse/mouse1.hpp"
#include "pc/conio.hpp"
#include "pc/cpu.hpp"
#include "pc/overlay.hpp"
#include "playback/clock.hpp"
#include "playback/compiler.hpp"
#include "playback/note_stream.hpp"
#include "playback/player.hpp"
#include "song/grid.hpp"
#include "ui/screen.hpp"

#include <algorithm>

namespace editor {

using namespace pc::conio;
using pc::overlay::Layer;

namespace {

// A moving playhead is shown anew this often at most: once a pass of the
// command loop, so that playing wakes the program no more often than its
// pause does. A page turn of the follow comes at its own moment.
constexpr unsigned frame_ms = 50;
// How long the follow's word stays on the message line.
constexpr uint32_t said_ticks = 15000; // about 1.5 s of fast ticks

constexpr const char *follow_on_text = "FOLLOW on: the view keeps the playhead in sight";
constexpr const char *follow_off_text = "FOLLOW off                                     ";
constexpr const char *loop_first_text = "Mark the beginning of the stretch to LOOP";
constexpr const char *loop_second_text = "Mark the end of the stretch to LOOP      ";
constexpr int loop_text_length = 41;

bool follow = false;
// The painter draws but over a page that is not the editor's: a dialog a
// song plays on under (the help).
bool page_hidden = false;
bool follow_said = false;
uint32_t follow_said_at = 0;

int16_t pair_word(int32_t pair, int half) {
    return playback::stream_word(playback::file_mem, 2 * pair + half);
}
int32_t pair_ticks(int32_t pair) {
    return std::max<int32_t>(pair_word(pair, 1), 1); // a duration of 0 lasts a tick
}

// The columns a pair covers: from its own start up to the next pair's (a
// split rest counts one column twice, so the next start bounds it).
int32_t last_column(int32_t pair) {
    int32_t start = playback::pair_columns[pair];
    if (pair + 1 >= playback::max_pairs) return start;
    int32_t next = playback::pair_columns[pair + 1];
    return next > start ? next - 1 : start;
}

bool shown(const playback::SongPosition &p) {
    return p.playing && p.pair >= 0 && p.pair < playback::max_pairs &&
           pair_word(p.pair, 0) != playback::end_freq && playback::compiled_cell_ticks > 0;
}

int32_t elapsed(const playback::SongPosition &p) {
    return std::max<int32_t>(pair_word(p.pair, 1) - p.ticks_left, 0);
}

int32_t column_of(const playback::SongPosition &p) {
    int32_t column = playback::pair_columns[p.pair] + elapsed(p) / playback::compiled_cell_ticks;
    return std::min(column, last_column(p.pair));
}

// Fast ticks from the position until the playhead first shows `target` or
// a later column, or the stream ends (or starts over): the pairs walked
// from the one playing.
int64_t ticks_until(const playback::SongPosition &p, int32_t target) {
    const int32_t d = playback::compiled_cell_ticks;
    int32_t pair = p.pair;
    int32_t e = elapsed(p);
    int64_t ticks = 0;
    for (int walked = 0; walked < playback::max_pairs && pair < playback::max_pairs; ++walked) {
        if (pair_word(pair, 0) == playback::end_freq) return ticks;
        int32_t start = playback::pair_columns[pair];
        if (target <= start) return ticks;
        if (target <= last_column(pair)) {
            int64_t need = static_cast<int64_t>(target - start) * d;
            if (need < pair_ticks(pair)) return ticks + std::max<int64_t>(need - e, 0);
        }
        ticks += std::max<int64_t>(pair_ticks(pair) - e, 1);
        e = 0;
        ++pair;
    }
    return ticks;
}

// Fast ticks to whole milliseconds, rounded up.
unsigned ticks_ms(int64_t ticks) {
    int64_t clocks = ticks * playback::fast_divisor;
    return static_cast<unsigned>((clocks * 1000 + 1193181) / 1193182);
}

void painter(uint16_t *cells) {
    if (page_hidden) return;
    playback::SongPosition p = playback::song_position();
    if (!shown(p)) return;
    int x = screen_column_of(column_of(p));
    if (x < grid_left || x > grid_right) return;
    for (int y = grid_top; y <= grid_bottom; ++y) {
        uint16_t &cell = cells[(y - 1) * 80 + x - 1];
        uint8_t ch = cell & 0xFF;
        if (ch == song::note_char)
            cell = static_cast<uint16_t>(ch | playhead_note_attr << 8);
        else if (ch == song::empty_char)
            cell = static_cast<uint16_t>(ch | playhead_empty_attr << 8);
    }
    // Over a blank or a bar marker only: a prompt there is left alone.
    uint16_t &sign = cells[(marker_row - 1) * 80 + x - 1];
    if (sign == (song::blank_char | song::blank_attr << 8) ||
        sign == (song::bar_char | song::bar_attr << 8))
        sign = static_cast<uint16_t>(playhead_sign | playhead_sign_attr << 8);
}

// With follow on, the page that holds the playhead: the view starts at the
// playhead's column when it has left the view.
void follow_playhead() {
    if (!follow) return;
    playback::SongPosition p = playback::song_position();
    if (!shown(p)) return;
    int32_t column = column_of(p);
    int32_t first = song::view_col / 2;
    if (column >= first && column < first + view_cells) return;
    song::view_col =
        static_cast<int16_t>(std::min<int32_t>(2 * column, song::row_bytes - window_bytes));
    display_screen();
}

// The fast clock's count, read as the program reads what the timer
// interrupt writes: with interrupts disabled.
uint32_t clock_ticks() {
    pc::cpu::disable();
    uint32_t t = playback::ticks.load();
    pc::cpu::enable();
    return t;
}

// The follow's word goes with the next redraw, or after a while.
void forget_follow_word() {
    if (!follow_said || clock_ticks() - follow_said_at < said_ticks) return;
    follow_said = false;
    const char *text = follow ? follow_on_text : follow_off_text;
    const uint8_t *line = ui::video_mem + 20 * 160 + 15 * 2;
    for (size_t i = 0; text[i] != '\0'; ++i)
        if (line[2 * i] != static_cast<uint8_t>(text[i])) return; // already painted over
    display_screen();
}

bool song_under_way() {
    playback::SongPosition p = playback::song_position();
    return p.playing || p.pending;
}

void stop_song() {
    playback::play_state = playback::stop_requested;
}

} // namespace

PlayheadHidden::PlayheadHidden() {
    page_hidden = true;
}

PlayheadHidden::~PlayheadHidden() {
    page_hidden = false;
}

void start_with_playhead(bool loop) {
    playback::start_song(loop);
    pc::overlay::set(Layer::playhead, painter);
}

int32_t playhead_column() {
    playback::SongPosition p = playback::song_position();
    return shown(p) ? column_of(p) : -1;
}

void playhead_pause(unsigned ms) {
    unsigned left = ms;
    for (;;) {
        forget_follow_word();
        if (!pc::overlay::installed(Layer::playhead)) break;
        if (!song_under_way()) {
            pc::overlay::set(Layer::playhead, nullptr);
            break;
        }
        follow_playhead();
        if (left == 0) return;
        // Awake when the playhead next moves, not more often than a frame,
        // and at once when it leaves the view the follow keeps it in.
        unsigned wait = left;
        playback::SongPosition p = playback::song_position();
        if (shown(p)) {
            unsigned next = std::max(ticks_ms(ticks_until(p, column_of(p) + 1)), frame_ms);
            wait = std::min(wait, next);
            if (follow) {
                unsigned turn = ticks_ms(ticks_until(p, song::view_col / 2 + view_cells));
                wait = std::min(wait, std::max(turn, 1u));
            }
        } else {
            wait = std::min(wait, 1u); // the start is taken up within a tick
        }
        bool input = delay_for_input(wait);
        left -= wait;
        if (input) return;
    }
    if (left > 0) delay_for_input(left);
}

void toggle_follow() {
    follow = !follow;
    textcolor(YELLOW);
    gettextinfo(&ui::win_info);
    gotoxy(16, 21);
    cprintf("%s", follow ? follow_on_text : follow_off_text);
    follow_said = true;
    follow_said_at = clock_ticks();
    follow_playhead();
}

bool following() {
    return follow;
}

void play_from_here_or_stop() {
    if (song_under_way()) {
        stop_song();
        return;
    }
    stop_song();
    int left, right, column, row;
    mouse::mouse_status(&left, &right, &column, &row);
    int x = column + 1;
    int32_t from = song::view_col / 2;
    if (in_grid_window(x, row)) from += x - grid_left;
    playback::format_song_from(from);
    start_with_playhead(false);
}

void loop_stretch() {
    stop_song();
    mouse::hide_mouse();
    int32_t begin = 0, end = 0;
    switch (mark_begin_end(loop_first_text, loop_second_text, begin, end)) {
    case Marked::cancelled_first: message_blanks(loop_text_length); return;
    case Marked::cancelled_second:
        remove_mark(begin);
        display_screen();
        message_blanks(loop_text_length);
        return;
    case Marked::done: break;
    }
    message_blanks(loop_text_length);
    display_screen();
    confine_mouse();
    if (end == begin) return; // nothing to play
    stop_song();              // the prompts' signal may still be sounding from the buffer
    playback::format_stretch(begin / 2, end / 2);
    start_with_playhead(true);
}

void reset_playhead() {
    follow = false;
    page_hidden = false;
    follow_said = false;
    pc::overlay::set(Layer::playhead, nullptr);
}

} // namespace editor
