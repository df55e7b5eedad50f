// Song files at their largest: the longest stream the editor's grids give
// (17 rows, a note in every other column, 8,824 pairs) written and loaded
// back, and the fingerprint the rescue keeps of a grid.
#include "files/load.hpp"
#include "files/rescue.hpp"
#include "files/song_file.hpp"
#include "host/headless.hpp"
#include "playback/compiler.hpp"
#include "playback/note_stream.hpp"
#include "shell/startup.hpp"
#include "song/grid.hpp"
#include "song/pitch.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct LongestSong {
    std::string previous = std::filesystem::current_path().string();
    std::string folder;
    host::Headless m;
    std::vector<uint8_t> grid = std::vector<uint8_t>(song::grid_bytes);
    std::vector<uint8_t> stream = std::vector<uint8_t>(playback::file_mem_bytes);

    LongestSong() {
        char pattern[] = "/tmp/zimbral-bench-XXXXXX";
        folder = ::mkdtemp(pattern);
        std::filesystem::current_path(folder);
        shell::reset_program();
        m.run([] { shell::init_text(); });
        song::screen_mem = grid.data();
        playback::file_mem = stream.data();
        song::grid_rows = 17;
        song::row_bytes = song::row_bytes_for(17);
        song::speed = 32;
        song::scale_mode = 2;
        song::scale_low = 100;
        song::scale_high = 250;
        song::scale_step = 10;
        song::set_sound_values();
        for (size_t i = 0; i < grid.size(); i += 2) {
            grid[i] = song::empty_char;
            grid[i + 1] = song::empty_attr;
        }
        for (int32_t c = 0; c < song::row_bytes / 2; c += 2)
            grid[song::row_bytes + 2 * c] = song::note_char;
        playback::format_song();
    }
    ~LongestSong() {
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(folder);
        shell::reset_program();
    }
};

void BM_WriteLongestSong(benchmark::State &state) {
    LongestSong s;
    for (auto _ : state) {
        auto r = files::write_song_file("LONG.ZMB", true);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(std::filesystem::file_size("LONG.ZMB")));
}
BENCHMARK(BM_WriteLongestSong)->Unit(benchmark::kMicrosecond);

// The same over a file with a second hard link: rewritten in place beside a
// whole copy of its old contents, against the rename of the single link.
void BM_WriteLongestSongHardLinked(benchmark::State &state) {
    LongestSong s;
    files::write_song_file("LONG.ZMB", true);
    std::filesystem::create_hard_link("LONG.ZMB", "TWIN.ZMB");
    // Every other write changes the song, so that each one rewrites.
    uint8_t *first = playback::file_mem + 2;
    for (auto _ : state) {
        ++*first;
        auto r = files::write_song_file("LONG.ZMB", true);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(std::filesystem::file_size("LONG.ZMB")));
}
BENCHMARK(BM_WriteLongestSongHardLinked)->Unit(benchmark::kMicrosecond);

void BM_LoadLongestSong(benchmark::State &state) {
    LongestSong s;
    files::write_song_file("LONG.ZMB", true);
    for (auto _ : state) {
        int16_t result = 0;
        s.m.run([&] { result = files::file_set_up("LONG.ZMB"); });
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_LoadLongestSong)->Unit(benchmark::kMicrosecond);

void BM_Fingerprint(benchmark::State &state) {
    LongestSong s;
    for (auto _ : state) benchmark::DoNotOptimize(files::song_fingerprint());
    state.SetBytesProcessed(state.iterations() * song::grid_bytes / 2);
}
BENCHMARK(BM_Fingerprint)->Unit(benchmark::kMicrosecond);

} // namespace
