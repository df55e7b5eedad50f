// Offline render: the note stream stored in a song file, played through the
// player tick by tick and written as a 16-bit mono WAV at 48,000 Hz.
#pragma once

#include "pc/safe_write.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace host {

constexpr uint32_t render_rate = 48000;

// Returns the exit status: 0, or 1 with a message on standard error.
int render_main(const char *song_path, const char *wav_path);

// Plays a note stream (the words the player reads from file_mem, cut to what
// file_mem holds and closed with an end pair) through the fast clock and the
// player on a virtual clock, from the clock's install at PIT time 0 until the
// player goes idle, and hands the samples to `out` piece by piece; stops
// early, returning false, when `out` does. Takes over the emulated PC while
// it runs (the caller has no other host running).
bool render_stream(const uint8_t *stream, size_t bytes,
                   const std::function<bool(const int16_t *, size_t)> &out);

// Has `program` (this program's binary) render the song file `song`,
// handed over on its standard input, as --render does, and takes the WAV
// it writes to its standard output into `out`. `progress` is told now and
// then the share of the WAV that has come (0 to 1); when it gives false
// the render stops (cancelled). For the editor's WRITE, whose own emulated
// PC is running. The child ends whatever ends this process: it dies with
// it, and a pipe nobody reads ends its writes.
struct ChildRender {
    enum Outcome { done, cancelled, failed } outcome;
    std::string why; // failed: what failed ("" when the output failed)
};
using RenderProgress = std::function<bool(double share)>;
ChildRender render_in_child(const char *program, const std::vector<uint8_t> &song,
                            pc::safe::Output &out, const RenderProgress &progress);

} // namespace host
