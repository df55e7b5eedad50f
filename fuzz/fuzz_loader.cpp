// Any bytes as a song file, loaded into the default song in the headless
// host. The grid and the note stream buffer are heap blocks of exactly their
// size, so AddressSanitizer sees any access past them; after the load the
// song must be one the editor can show, and the expansion must have stayed
// inside the pitch rows.
#include "files/load.hpp"
#include "host/headless.hpp"
#include "playback/note_stream.hpp"
#include "playback/player.hpp"
#include "shell/startup.hpp"
#include "song/grid.hpp"
#include "song/pitch.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <unistd.h>
#include <vector>

// The checks themselves give the fuzzer nothing to learn from.
#define NO_COVERAGE __attribute__((no_sanitize("coverage")))

namespace {

// The loader reads the current folder; the fuzzer's own files (corpus,
// crash inputs) are named relative to the folder it was started in.
std::string scratch, started_in;

void remove_scratch() {
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
}

NO_COVERAGE inline __attribute__((always_inline)) void check(bool ok, const char *what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz_loader: %s\n", what);
    std::filesystem::current_path(started_in);
    std::abort();
}

// The old song every load starts from, made once: the default settings,
// an empty grid with one note, the marker rows.
std::vector<uint8_t> old_grid;

NO_COVERAGE void default_song() {
    using namespace song;
    shell::default_setup();
    scale_step = 0;
    if (old_grid.empty()) {
        for (int32_t i = 0; i < grid_bytes; i += 2) {
            screen_mem[i] = empty_char;
            screen_mem[i + 1] = empty_attr;
        }
        screen_mem[5 * row_bytes + 20] = note_char; // the old song
        set_bars();
        old_grid.assign(screen_mem, screen_mem + grid_bytes);
    }
    std::memcpy(screen_mem, old_grid.data(), old_grid.size());
}

NO_COVERAGE bool empty_cell(int row, int32_t k) {
    const uint8_t *c = song::screen_mem + row * song::row_bytes + 2 * k;
    return c[0] == song::empty_char && c[1] == song::empty_attr;
}

NO_COVERAGE void check_loaded_song() {
    using namespace song;
    check(grid_rows >= min_grid_rows && grid_rows <= max_grid_rows, "grid_rows out of range");
    check(row_bytes == row_bytes_for(grid_rows), "row_bytes does not follow grid_rows");
    check(speed >= min_speed && speed <= max_speed, "speed out of range");
    check(top_row >= 1 && top_row <= grid_rows - 16, "top_row outside the grid");
    check(view_col == 0, "view not at the start");
    // Every pitch one the SCALE dialog could have chosen: none reaches the
    // end pair's 4 Hz, none sounds above the dialog's highest.
    if (scale_mode != 0)
        for (int r = 0; r < grid_rows - 2; ++r)
            check(row_freq[r] >= 7 && row_freq[r] <= 25000, "a pitch the SCALE dialog refuses");
    int32_t cells = row_bytes / 2;
    // Nothing written into the marker rows or past the last row.
    bool top = true, bottom = true, past = true;
    for (int32_t k = 0; k < cells; ++k) {
        top = top && empty_cell(0, k);
        bottom = bottom && empty_cell(grid_rows - 1, k);
    }
    check(top, "top marker row written");
    check(bottom, "bottom marker row written");
    for (int32_t i = grid_rows * row_bytes; i + 1 < grid_bytes; i += 2)
        past = past && screen_mem[i] == empty_char;
    check(past, "bytes past the last row written");
    // All rows move together: a column holds at most one note, and every
    // pitch cell is a note or empty.
    bool cells_known = true, one_a_column = true;
    for (int32_t k = 0; k < cells; ++k) {
        int in_column = 0;
        for (int r = 1; r <= grid_rows - 2; ++r) {
            const uint8_t *c = screen_mem + r * row_bytes + 2 * k;
            bool note = c[0] == note_char && c[1] == note_attr;
            cells_known = cells_known && (note || empty_cell(r, k));
            in_column += note;
        }
        one_a_column = one_a_column && in_column <= 1;
    }
    check(cells_known, "pitch cell neither note nor empty");
    check(one_a_column, "two notes in one column: a row overran into the next");
    // The stream ends with an end pair inside the buffer.
    bool ended = false;
    for (int32_t i = 0; i < playback::file_mem_bytes / 4 && !ended; ++i)
        ended = playback::stream_word(playback::file_mem, 2 * i) == playback::end_freq;
    check(ended, "stream without an end pair");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char pattern[] = "/tmp/zimbral-fuzz-XXXXXX";
    scratch = ::mkdtemp(pattern);
    started_in = std::filesystem::current_path().string();
    std::atexit(remove_scratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::filesystem::current_path(scratch);
    if (std::FILE *f = std::fopen("F.ZMB", "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    auto grid = std::make_unique<uint8_t[]>(song::grid_bytes);
    auto stream = std::make_unique<uint8_t[]>(playback::file_mem_bytes);

    host::Headless m;
    shell::reset_program();
    m.key(10, ' '); // for "Not a OTC sound file  Press a key !"
    int16_t result = -1;
    int status = m.run([&] {
        shell::init_text();
        song::screen_mem = grid.get();
        playback::file_mem = stream.get();
        default_song();
        result = files::file_set_up("f.zmb");
    });
    check(status == 0, "the load did not return");
    check(result == 0 || result == 1, "result neither 0 nor 1");
    if (result == 0) {
        check_loaded_song();
    } else {
        check(song::grid_rows == 38 && song::speed == 32 && song::scale_mode == 0 &&
                  song::scale_low == 3 && song::scale_high == 5 && song::scale_step == 0,
              "a refused file changed the settings");
        check(std::memcmp(old_grid.data(), grid.get(), song::grid_bytes) == 0,
              "a refused file changed the grid");
    }
    shell::reset_program(); // the blocks go with this call
    std::filesystem::current_path(started_in);
    return 0;
}
