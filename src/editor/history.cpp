/*
 * Keeps two lists of records, one to undo and one to redo, each record holding the packed cells
 * and the settings of the state it leads to. begin_step copies the grid, the caller then changes
 * the song, and end_step compares the two and files a record. undo and redo share move_step, which
 * takes a record from one list, exchanges its contents with the song and puts it on the other.
 * step_bytes has to follow each addition and removal, as the memory limit is judged by it. The
 * lists, the open step and the palette table are shared without locks, so calls must not overlap.
 */
#include "editor/history.hpp"

#include "editor/screen.hpp"
#include "files/rescue.hpp"
#include "song/grid.hpp"
#include "song/pitch.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <vector>

namespace editor::history {

namespace {

// A cell is two bytes, its character and its attribute. Cells are numbered through the whole
// buffer, whatever row_bytes is, so a record still fits after a step that changed the grid's
// shape.
constexpr int32_t grid_cells = song::grid_bytes / 2;
// Unchanged cells between two changed ones that still go into one stretch:
// at a bit or two a cell, fewer than this cost less than the head of a new
// stretch.
constexpr int32_t merge_gap = 24;

// ---- The song's state beside its cells ----

struct Settings {
    // A field added here must also go into current_settings, set_settings and same_settings. Left
    // out of the last, a change to it alone would make no step.
    int16_t grid_rows, speed, max_seconds, scale_mode, scale_low, scale_high, scale_step,
        octave_count;
    int32_t row_bytes, song_bytes;
    char file_name[sizeof song::file_name];
};

Settings current_settings() {
    using namespace song;
    // Filled by position, so the order must be that of the struct's fields; several share a type,
    // and a swap would compile unnoticed.
    Settings s{grid_rows,  speed,        max_seconds, scale_mode, scale_low, scale_high,
               scale_step, octave_count, row_bytes,   song_bytes, {}};
    std::memcpy(s.file_name, file_name, sizeof s.file_name);
    return s;
}

void set_settings(const Settings &s) {
    using namespace song;
    grid_rows = s.grid_rows;
    speed = s.speed;
    max_seconds = s.max_seconds;
    scale_mode = s.scale_mode;
    scale_low = s.scale_low;
    scale_high = s.scale_high;
    scale_step = s.scale_step;
    octave_count = s.octave_count;
    row_bytes = s.row_bytes;
    song_bytes = s.song_bytes;
    std::memcpy(file_name, s.file_name, sizeof file_name);
    // Called last, when the restored settings are all in place.
    set_sound_values();
}

// The names are compared up to their closing zero, so leftover bytes behind it do not count as a
// change.
bool same_settings(const Settings &a, const Settings &b) {
    return a.grid_rows == b.grid_rows && a.speed == b.speed && a.max_seconds == b.max_seconds &&
           a.scale_mode == b.scale_mode && a.scale_low == b.scale_low &&
           a.scale_high == b.scale_high && a.scale_step == b.scale_step &&
           a.octave_count == b.octave_count && a.row_bytes == b.row_bytes &&
           a.song_bytes == b.song_bytes &&
           std::strncmp(a.file_name, b.file_name, sizeof a.file_name) == 0;
}

// Kept apart from Settings because scrolling is no change to the song: a step remembers the view
// but is not made for it.
struct View {
    int16_t top_row, view_col, view_octave;
    bool operator==(const View &) const = default;
};

View current_view() {
    return {song::top_row, song::view_col, song::view_octave};
}

void set_view(const View &v) {
    song::top_row = v.top_row;
    song::view_col = v.view_col;
    song::view_octave = v.view_octave;
}

// The view within the grid's shape, whatever brought it there.
void keep_view_in_grid() {
    using namespace song;
    // Columns are counted in bytes, hence the even number below. The upper limit is applied before
    // the lower one, so a row narrower than the window, where last_col is negative, ends at column
    // 0.
    int32_t last_col = row_bytes - window_bytes;
    if (view_col > last_col) view_col = static_cast<int16_t>(last_col & ~1);
    if (view_col < 0) view_col = 0;
    int last_row = last_top_row();
    if (top_row > last_row) top_row = static_cast<int16_t>(last_row);
    if (top_row < 1) top_row = 1;
}

// ---- Packed cells ----
//
// A step's cells: the palette (a count, 0 for none, then its cell values),
// the number of stretches, then per stretch the cells skipped since the
// last one, its length, and its cells in chunks. A chunk is a run (count,
// one palette index) or a literal (count, the indices packed at 0, 1, 2, 4
// or 8 bits each, to whole bytes). Without a palette an index is the cell
// value itself, 16 bits.

struct Stretch {
    int32_t from, cells;
};

// The character is the low byte and the attribute the high one: 0x41 with attribute 0x1F is
// 0x1F41.
uint16_t cell_at(const uint8_t *grid, int32_t k) {
    return static_cast<uint16_t>(grid[2 * k] | grid[2 * k + 1] << 8);
}

void put_cell_at(uint8_t *grid, int32_t k, uint16_t value) {
    grid[2 * k] = static_cast<uint8_t>(value);
    grid[2 * k + 1] = static_cast<uint8_t>(value >> 8);
}

// Seven bits a byte, the lowest first, with the top bit set while more follow: 300 becomes 0xAC
// 0x02. Counts below 128 take one byte.
void put_count(std::vector<uint8_t> &out, uint32_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<uint8_t>(v));
}

// Reads stop at `end`: from there on they give 0 and clear ok, which is not set again. Callers can
// thus read several values and check once.
struct Reader {
    const uint8_t *p, *end;
    bool ok = true;
    uint32_t count() {
        uint32_t v = 0;
        // Five bytes at most, enough for 32 bits; a count that still goes on after them is
        // refused.
        for (int shift = 0; shift < 35; shift += 7) {
            if (p >= end) break;
            uint8_t b = *p++;
            v |= static_cast<uint32_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) return v;
        }
        ok = false;
        return 0;
    }
    uint8_t byte() {
        if (p < end) return *p++;
        ok = false;
        return 0;
    }
};

// The widths below 8 divide a byte evenly, so no index lies across two bytes. Three values take 2
// bits, five take 4, seventeen take 8.
int bits_for(size_t palette) {
    if (palette == 0) return 16;
    if (palette <= 1) return 0;
    if (palette <= 2) return 1;
    if (palette <= 4) return 2;
    if (palette <= 16) return 4;
    return 8;
}

// Palette index of every cell value, -1 for none; entries are put back to
// -1 once a packing is done.
std::array<int16_t, 65536> palette_index = [] {
    // Zero is a valid palette index, so a table left at zeros would make every value look known.
    std::array<int16_t, 65536> a{};
    a.fill(-1);
    return a;
}();

// Goes over the cells twice: first to collect the palette, which decides the bits per index, then
// to write the chunks.
std::vector<uint8_t> pack(const std::vector<Stretch> &stretches, const uint8_t *grid) {
    std::vector<uint16_t> palette;
    bool too_many = false;
    for (const Stretch &s : stretches) {
        for (int32_t k = s.from; k < s.from + s.cells && !too_many; ++k) {
            uint16_t v = cell_at(grid, k);
            if (palette_index[v] >= 0) continue;
            // A one-byte index reaches 256 values; the 257th gives the palette up and cells are
            // stored whole.
            if (palette.size() == 256) {
                too_many = true;
                break;
            }
            palette_index[v] = static_cast<int16_t>(palette.size());
            palette.push_back(v);
        }
    }
    if (too_many) {
        // Must come before the clear: the clean-up at the end walks the palette and would find
        // nothing left to put back.
        for (uint16_t v : palette) palette_index[v] = -1;
        palette.clear();
    }
    const int bits = bits_for(palette.size());
    // A run pays once it replaces about five bytes of literal: 40 cells at 1 bit, 10 at 4 bits, 5
    // at 8 bits, 2 at 16. With a single value everything is a run, which also avoids dividing by
    // zero.
    const int32_t min_run = bits == 0 ? 1 : std::max(2, 40 / bits);

    std::vector<uint8_t> out;
    put_count(out, static_cast<uint32_t>(palette.size()));
    for (uint16_t v : palette) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    put_count(out, static_cast<uint32_t>(stretches.size()));
    auto index = [&](int32_t k) -> uint16_t {
        uint16_t v = cell_at(grid, k);
        return bits == 16 ? v : static_cast<uint16_t>(palette_index[v]);
    };
    auto put_index = [&](uint16_t i) {
        out.push_back(static_cast<uint8_t>(i));
        if (bits == 16) out.push_back(static_cast<uint8_t>(i >> 8));
    };
    int32_t at = 0;
    for (const Stretch &s : stretches) {
        // Counted from the end of the last stretch: stretches at 100 (5 cells) and 140 store 100,
        // then 35.
        put_count(out, static_cast<uint32_t>(s.from - at));
        put_count(out, static_cast<uint32_t>(s.cells));
        const int32_t end = s.from + s.cells;
        auto run_at = [&](int32_t k) {
            int32_t j = k + 1;
            uint16_t v = cell_at(grid, k);
            while (j < end && cell_at(grid, j) == v) ++j;
            return j - k;
        };
        int32_t k = s.from;
        while (k < end) {
            int32_t run = run_at(k);
            if (run >= min_run) {
                // The lowest bit tells the kinds apart: a run of 50 is written as 101, a literal
                // of 7 as 14.
                put_count(out, static_cast<uint32_t>(run) << 1 | 1);
                put_index(index(k));
                k += run;
                continue;
            }
            // The literal swallows runs too short to pay and ends where a long enough one begins,
            // or with the stretch.
            int32_t j = k + run;
            while (j < end) {
                int32_t next = run_at(j);
                if (next >= min_run) break;
                j += next;
            }
            put_count(out, static_cast<uint32_t>(j - k) << 1);
            if (bits == 16 || bits == 8) {
                for (int32_t c = k; c < j; ++c) put_index(index(c));
            } else {
                // Earlier cells take the lower bits: at 2 bits, the indices 1, 2, 0, 3 make 0xC9.
                // A last byte filled in part is written too, so the next chunk starts on a whole
                // byte.
                uint32_t acc = 0;
                int filled = 0;
                for (int32_t c = k; c < j; ++c) {
                    acc |= static_cast<uint32_t>(index(c)) << filled;
                    filled += bits;
                    if (filled == 8) {
                        out.push_back(static_cast<uint8_t>(acc));
                        acc = 0;
                        filled = 0;
                    }
                }
                if (filled) out.push_back(static_cast<uint8_t>(acc));
            }
            k = j;
        }
        at = end;
    }
    for (uint16_t v : palette) palette_index[v] = -1;
    // Step::bytes counts capacity, so spare room would use up the history's limit.
    out.shrink_to_fit();
    return out;
}

// Reads packed cells: the stretches they cover into `stretches` when given,
// their cells into `grid` when given. False for a record that does not
// hold together (nothing past the grid is ever written).
bool unpack(const std::vector<uint8_t> &data, std::vector<Stretch> *stretches, uint8_t *grid) {
    Reader r{data.data(), data.data() + data.size()};
    std::vector<uint16_t> palette(r.count());
    if (palette.size() > 256) return false;
    for (uint16_t &v : palette) {
        // Read in a statement of its own, because C++ does not fix which side of | is evaluated
        // first.
        uint8_t lo = r.byte();
        v = static_cast<uint16_t>(lo | r.byte() << 8);
    }
    const int bits = bits_for(palette.size());
    auto value = [&](uint16_t i) -> uint16_t {
        if (bits == 16) return i;
        // Three values at 2 bits leave index 3 without an entry; such an index gives the first
        // value instead of reading past the palette.
        return i < palette.size() ? palette[i] : palette.empty() ? 0 : palette[0];
    };
    auto read_index = [&]() -> uint16_t {
        uint16_t i = r.byte();
        if (bits == 16) i = static_cast<uint16_t>(i | r.byte() << 8);
        return i;
    };
    uint32_t count = r.count();
    int32_t at = 0;
    for (uint32_t n = 0; n < count && r.ok; ++n) {
        // In 64 bits, so that two large counts cannot wrap around and slip under the limit.
        int64_t from = at + static_cast<int64_t>(r.count());
        int64_t cells = r.count();
        if (!r.ok || from + cells > grid_cells) return false;
        if (stretches)
            stretches->push_back({static_cast<int32_t>(from), static_cast<int32_t>(cells)});
        int32_t k = static_cast<int32_t>(from);
        const int32_t end = static_cast<int32_t>(from + cells);
        while (k < end && r.ok) {
            uint32_t head = r.count();
            int32_t length = static_cast<int32_t>(head >> 1);
            // Refusing zero also guarantees that the loop moves on; a count that could not be read
            // comes back as 0 and ends here.
            if (length <= 0 || length > end - k) return false;
            if (head & 1) {
                uint16_t v = value(read_index());
                if (grid)
                    for (int32_t c = k; c < k + length; ++c) put_cell_at(grid, c, v);
            } else if (bits == 16 || bits == 8) {
                for (int32_t c = k; c < k + length; ++c) {
                    uint16_t v = value(read_index());
                    if (grid) put_cell_at(grid, c, v);
                }
            } else {
                uint8_t byte = 0;
                int left = 0;
                const uint16_t mask = static_cast<uint16_t>((1u << bits) - 1);
                for (int32_t c = k; c < k + length; ++c) {
                    if (left == 0) {
                        byte = r.byte();
                        left = 8;
                    }
                    uint16_t v = value(static_cast<uint16_t>(byte & mask));
                    byte = static_cast<uint8_t>(byte >> bits);
                    left -= bits;
                    if (grid) put_cell_at(grid, c, v);
                }
            }
            k += length;
        }
        at = end;
    }
    return r.ok;
}

// ---- Steps ----

struct Step {
    // Only the pointer is kept, so the text must live as long as the step; a string literal does.
    const char *name;
    bool settings_differ;
    Settings other; // the settings of the state this record leads to
    View before, after;
    uint64_t kept_before, kept_after;
    std::vector<uint8_t> cells; // the cells of the state this record leads to

    size_t bytes() const { return sizeof(Step) + cells.capacity(); }
};

std::deque<Step> done;     // oldest first
std::vector<Step> undone;  // the next to redo last
// Removing a step subtracts its bytes() as they are at that moment, so a record must not change
// size while it is in a list.
size_t step_bytes = 0;     // what the steps of both lists hold
std::vector<uint8_t> copy; // the grid as the open step found it

struct Open {
    bool open = false;
    const char *name = nullptr, *erase_name = nullptr;
    Settings settings{};
    View view{};
    uint64_t kept = 0;
} open_step;

void drop_undone() {
    for (const Step &s : undone) step_bytes -= s.bytes();
    undone.clear();
}

// Drops the oldest undo steps first, then the redo steps furthest from being redone. The copy of
// the grid counts towards the limit, and a step too large by itself goes as well.
void keep_within_bounds() {
    while (!done.empty() && (done.size() + undone.size() > max_steps || bytes_held() > max_bytes)) {
        step_bytes -= done.front().bytes();
        done.pop_front();
    }
    while (!undone.empty() && bytes_held() > max_bytes) {
        step_bytes -= undone.front().bytes();
        undone.erase(undone.begin());
    }
}

// Puts the record's cells and settings into the song and the song's into
// the record.
void swap_with_song(Step &s) {
    std::vector<Stretch> stretches;
    // This first pass writes nothing: it finds the stretches and proves the record sound before
    // the grid is touched.
    if (unpack(s.cells, &stretches, nullptr)) {
        // Packed before the next line overwrites these cells. The same stretches are used, so the
        // record covers the same cells in either direction.
        std::vector<uint8_t> now = pack(stretches, song::screen_mem);
        unpack(s.cells, nullptr, song::screen_mem);
        s.cells = std::move(now);
    }
    if (s.settings_differ) {
        Settings now = current_settings();
        set_settings(s.other);
        s.other = now;
    }
}

Moved move_step(bool undoing) {
    // A change still under way becomes a step first, so undo takes back that one; before a redo,
    // it empties the redo list.
    end_step();
    if (!song::screen_mem || (undoing ? done.empty() : undone.empty())) return {};
    Step s;
    if (undoing) {
        s = std::move(done.back());
        done.pop_back();
    } else {
        s = std::move(undone.back());
        undone.pop_back();
    }
    // Taken off before the swap and added again after it, since the record's packed size can
    // change in between.
    step_bytes -= s.bytes();
    swap_with_song(s);
    if (s.kept_before != s.kept_after) files::set_kept_song(undoing ? s.kept_before : s.kept_after);
    if (!(s.before == s.after)) set_view(undoing ? s.before : s.after);
    // Needed even when the view was not set: restored settings may have made the grid smaller than
    // the current view allows.
    keep_view_in_grid();
    Moved moved{s.name, s.settings_differ};
    step_bytes += s.bytes();
    if (undoing)
        undone.push_back(std::move(s));
    else
        done.push_back(std::move(s));
    // The swapped record may be larger than before and push the total over the limit.
    keep_within_bounds();
    return moved;
}

} // namespace

void begin_step(const char *name, const char *erase_name) {
    // An open step must be closed before the copy it is compared with is overwritten.
    end_step();
    if (!song::screen_mem) return;
    copy.assign(song::screen_mem, song::screen_mem + song::grid_bytes);
    open_step = {true, name, erase_name, current_settings(), current_view(), files::kept_song()};
}

void end_step() {
    if (!open_step.open) return;
    open_step.open = false;
    const uint8_t *before = copy.data(), *now = song::screen_mem;
    std::vector<Stretch> stretches;
    bool puts_a_note = false;
    int32_t k = 0;
    while (k < grid_cells) {
        // Whole blocks at a time while nothing differs.
        if (k + 32 <= grid_cells && std::memcmp(before + 2 * k, now + 2 * k, 64) == 0) {
            // 32 cells are 64 bytes, the amount just compared.
            k += 32;
            continue;
        }
        if (cell_at(before, k) == cell_at(now, k)) {
            ++k;
            continue;
        }
        int32_t from = k, last = k;
        // `last` is the latest changed cell. Changes at cells 10 and 34 make one stretch of 25
        // cells; at 10 and 35 they make two.
        for (; k < grid_cells && k - last <= merge_gap; ++k) {
            if (cell_at(before, k) == cell_at(now, k)) continue;
            last = k;
            puts_a_note |= now[2 * k] == song::note_char;
        }
        stretches.push_back({from, last - from + 1});
        k = last + 1;
    }
    const bool settings_differ = !same_settings(open_step.settings, current_settings());
    // Returns before drop_undone, so a step that changed nothing leaves the redo list as it was.
    if (stretches.empty() && !settings_differ) return; // nothing changed

    Step s;
    // Only changed cells count here: notes that were already there do not keep a stroke from being
    // called an erasure.
    s.name = open_step.erase_name && !puts_a_note ? open_step.erase_name : open_step.name;
    s.settings_differ = settings_differ;
    s.other = open_step.settings;
    s.before = open_step.view;
    s.after = current_view();
    s.kept_before = open_step.kept;
    s.kept_after = files::kept_song();
    // Packs the old cells, from the copy; the new ones stay in the grid until an undo exchanges
    // them.
    s.cells = pack(stretches, before);
    // The redo records fit the song as it was before this change; swapped in now, they would mix
    // two states.
    drop_undone();
    step_bytes += s.bytes();
    done.push_back(std::move(s));
    keep_within_bounds();
}

bool step_open() {
    return open_step.open;
}

Moved undo() {
    return move_step(true);
}

Moved redo() {
    return move_step(false);
}

// A step still open is not counted until end_step files it.
size_t undo_steps() {
    return done.size();
}

size_t redo_steps() {
    return undone.size();
}

size_t bytes_held() {
    return step_bytes + copy.capacity();
}

void reset() {
    done.clear();
    undone.clear();
    step_bytes = 0;
    copy = {};
    // Discards an open step without filing it, unlike end_step; the song itself is not touched.
    open_step = {};
}

} // namespace editor::history
