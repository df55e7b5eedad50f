#include "host/sound/render.hpp"

#include "host/sound/synth.hpp"
#include "host/sound/wav.hpp"
#include "pc/cpu.hpp"
#include "pc/dos.hpp"
#include "pc/host.hpp"
#include "pc/machine.hpp"
#include "pc/pit.hpp"
#include "pc/speaker.hpp"
#include "shell/facade.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace host {
namespace {

// A clock that stands at the time of the latest tick: nothing waits.
class VirtualHost final : public pc::Host {
  public:
    uint64_t now_ns() override { return pc::clocks_to_ns(clocks); }
    void wait(uint64_t until_ns, bool) override {
        clocks = std::max(clocks, pc::ns_to_clocks(until_ns));
    }
    void poll() override {}
    uint64_t clocks = 0;
};

class SynthSink final : public pc::speaker::Sink {
  public:
    explicit SynthSink(Synth &s) : synth_(s) {}
    void speaker_changed(uint64_t clocks, uint32_t divisor) override {
        synth_.speaker_changed(clocks, divisor);
    }

  private:
    Synth &synth_;
};

} // namespace

bool render_stream(const uint8_t *stream, size_t bytes,
                   const std::function<bool(const int16_t *, size_t)> &out) {
    VirtualHost clock;
    pc::set_host(&clock);
    pc::power_on(0);
    shell::reset_program();
    // The ticks are raised right here, between the samples.
    pc::cpu::set_one_thread(true);

    Synth synth(render_rate);
    SynthSink sink(synth);
    pc::speaker::set_sink(&sink);
    shell::play_stream(stream, bytes);

    // Tick by tick until the player is idle; then the last step rings out.
    constexpr size_t chunk = 512;
    int16_t samples[chunk];
    bool idle = false, complete = true;
    uint64_t end = 0;
    for (;;) {
        uint64_t until = synth.clocks_at(synth.samples() + chunk);
        while (!idle && pc::pit::next_irq_time() <= until) {
            pc::pit::run_until(pc::pit::next_irq_time());
            clock.clocks = pc::pit::irq_time();
            if (shell::stream_ended()) {
                idle = true;
                uint64_t at = static_cast<uint64_t>(static_cast<unsigned __int128>(clock.clocks) *
                                                    render_rate / pc::pit_hz);
                end = at + 2 + Synth::kernel_width;
            }
        }
        size_t n = chunk;
        if (idle) n = static_cast<size_t>(std::min<uint64_t>(chunk, end - synth.samples()));
        if (n == 0) break;
        synth.render(samples, n);
        if (!out(samples, n)) {
            complete = false;
            break;
        }
    }

    shell::end_stream();
    pc::cpu::set_one_thread(false);
    pc::speaker::set_sink(nullptr);
    shell::reset_program();
    pc::set_host(nullptr);
    return complete;
}

int render_main(const char *song_path, const char *wav_path) {
    // A song is a regular file, never waited for in its open; only the
    // standard input, named as such, may be a pipe (a song handed over by
    // the program itself).
    bool from_stdin = std::strcmp(song_path, "/dev/stdin") == 0;
    std::FILE *f =
        from_stdin ? fdopen(dup(STDIN_FILENO), "rb") : pc::dos::open_regular(song_path, "rb");
    if (!f) {
        std::fprintf(stderr, "zimbral: cannot open %s: %s\n", song_path,
                     errno == EINVAL ? "not a regular file" : std::strerror(errno));
        return 1;
    }
    // The whole file as far as it matters: the header and what file_mem holds.
    const size_t stream_offset = shell::song_header_bytes();
    const size_t max_stream_bytes = shell::stream_room();
    std::vector<uint8_t> file(stream_offset + max_stream_bytes + 2);
    size_t length = std::fread(file.data(), 1, file.size(), f);
    int more = length == file.size() ? std::fgetc(f) : EOF;
    bool longer = more != EOF;
    // A longer song is played as far as the buffer holds it; the rest is
    // read only to say how much that leaves out.
    std::vector<uint8_t> whole;
    if (longer) {
        whole.assign(file.begin(), file.end());
        whole.push_back(static_cast<uint8_t>(more));
        uint8_t piece[65536];
        for (size_t n; (n = std::fread(piece, 1, sizeof piece, f)) > 0;)
            whole.insert(whole.end(), piece, piece + n);
    }
    bool failed = std::ferror(f);
    int read_errno = errno;
    std::fclose(f);
    if (failed) {
        std::fprintf(stderr, "zimbral: cannot read %s: %s\n", song_path, std::strerror(read_errno));
        return 1;
    }
    if (length < stream_offset || !shell::song_file_signed(file.data(), length)) {
        std::fprintf(stderr, "zimbral: %s is not a song file\n", song_path);
        return 1;
    }
    // As the demo opener reads it: from byte 53, the file's length - 54
    // bytes (all behind the header but the last byte).
    size_t count = longer                   ? max_stream_bytes
                   : length > stream_offset ? length - stream_offset - 1
                                            : 0;

    WavWriter wav;
    std::string error;
    if (!wav.open(wav_path, render_rate, error)) {
        std::fprintf(stderr, "zimbral: cannot write %s: %s\n", wav_path, error.c_str());
        return 1;
    }
    bool too_long = false;
    bool played =
        render_stream(file.data() + stream_offset, count, [&](const int16_t *s, size_t n) {
            if (wav.samples() + n > WavWriter::max_samples) {
                too_long = true;
                return false;
            }
            return wav.write(s, n);
        });
    bool written = wav.finish(error);
    if (!written || (!played && !too_long)) {
        std::fprintf(stderr, "zimbral: cannot write %s: %s\n", wav_path,
                     error.empty() ? "write failed" : error.c_str());
        return 1;
    }
    if (too_long) {
        std::fprintf(stderr,
                     "zimbral: %s plays longer than a WAV file can hold; %s has its first %llu "
                     "seconds\n",
                     song_path, wav_path,
                     static_cast<unsigned long long>(wav.samples() / render_rate));
        return 1;
    }
    if (longer) {
        std::string kept = shell::stream_kept_text(whole.data() + stream_offset,
                                                   whole.size() - stream_offset, count);
        if (!kept.empty())
            std::fprintf(stderr, "zimbral: %s is longer than the player's buffer: %s\n", song_path,
                         kept.c_str());
    }
    return 0;
}

bool render_in_child(const char *program, const std::vector<uint8_t> &song,
                     const std::string &wav_path) {
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string prog = program;
    std::vector<std::string> args = {prog, "--render", "/dev/stdin", wav_path};
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    int spawned = posix_spawn(&child, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    bool sent = spawned == 0;
    // A child that stops reading must not stop the editor.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    for (size_t at = 0; sent && at < song.size();) {
        ssize_t n = ::write(in[1], song.data() + at, song.size() - at);
        if (n < 0 && errno == EINTR) continue;
        sent = n > 0;
        if (sent) at += static_cast<size_t>(n);
    }
    ::close(in[1]);
    sigaction(SIGPIPE, &old, nullptr);
    if (spawned != 0) return false;
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return false;
    return sent && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace host
