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
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#ifndef __EMSCRIPTEN__
#include <sys/prctl.h>
#endif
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

// A stream (a pipe) to write a WAV into: it cannot seek, so the WAV keeps
// the sizes of a stream.
class StreamOutput final : public pc::safe::Output {
  public:
    explicit StreamOutput(int fd) : fd_(fd) {}
    bool write(const void *bytes, size_t n) override {
        const auto *p = static_cast<const uint8_t *>(bytes);
        while (!error_ && n > 0) {
            ssize_t w = ::write(fd_, p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                error_ = w < 0 ? errno : EIO;
                break;
            }
            p += w;
            n -= static_cast<size_t>(w);
            size_ += static_cast<uint64_t>(w);
        }
        return !error_;
    }
    bool write_at(uint64_t, const void *, size_t) override { return false; }
    uint64_t size() const override { return size_; }
    int error() const { return error_; }

  private:
    int fd_;
    uint64_t size_ = 0;
    int error_ = 0;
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
    // Settings no grid could hold (a user scale below 7 Hz, say) make no
    // song, here as in the editor.
    if (length < stream_offset || !shell::song_file_signed(file.data(), length) ||
        !shell::song_settings_fit(file.data(), length)) {
        std::fprintf(stderr, "zimbral: %s is not a song file\n", song_path);
        return 1;
    }
    // As the demo opener reads it: from byte 53, the file's length - 54
    // bytes (all behind the header but the last byte).
    size_t count = longer                   ? max_stream_bytes
                   : length > stream_offset ? length - stream_offset - 1
                                            : 0;

    bool too_long = false, played = true;
    uint64_t samples = 0;
    auto writer = [&](pc::safe::Output &out) {
        WavWriter wav(out, render_rate);
        played = render_stream(file.data() + stream_offset, count, [&](const int16_t *s, size_t n) {
            if (wav.samples() + n > WavWriter::max_samples) {
                too_long = true;
                return false;
            }
            return wav.write(s, n);
        });
        samples = wav.samples();
        return wav.finish() && (played || too_long);
    };
    pc::safe::Result written;
    if (std::strcmp(wav_path, "-") == 0) {
        // To the standard output, for the editor's WRITE: a render nobody
        // reads any more ends, and so does one whose editor has ended.
#ifndef __EMSCRIPTEN__
        prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
        StreamOutput out(STDOUT_FILENO);
        if (!writer(out)) written = {pc::safe::Status::failed, out.error(), {}};
    } else {
        written = pc::safe::write_file(wav_path, true, writer);
    }
    if (!written.ok()) {
        std::fprintf(stderr, "zimbral: cannot write %s: %s; nothing written\n", wav_path,
                     pc::safe::describe(written).c_str());
        return 1;
    }
    if (too_long) {
        std::fprintf(stderr,
                     "zimbral: %s plays longer than a WAV file can hold; %s has its first %llu "
                     "seconds\n",
                     song_path, wav_path, static_cast<unsigned long long>(samples / render_rate));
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

namespace {

// The bytes of the WAV the song makes: the header and 2 bytes a sample for
// the time its pairs last (the ring-out left aside).
uint64_t expected_wav_bytes(const std::vector<uint8_t> &song) {
    const size_t stream_offset = shell::song_header_bytes();
    if (song.size() < stream_offset) return wav_header_bytes;
    uint64_t clocks =
        shell::stream_pit_clocks(song.data() + stream_offset, song.size() - stream_offset);
    return wav_header_bytes + 2 * (clocks * render_rate / pc::pit_hz);
}

// Whatever way the parent leaves, the child goes with it.
struct Child {
    pid_t pid = -1;
    int fds[3] = {-1, -1, -1}; // song in, WAV out, messages out
    int status = 0;
    bool waited = false;
    ~Child() {
        if (pid > 0 && !waited) {
            ::kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
    void end(int sig) {
        if (pid > 0 && !waited) ::kill(pid, sig);
    }
    bool wait() {
        while (waitpid(pid, &status, 0) < 0)
            if (errno != EINTR) return false;
        waited = true;
        return true;
    }
};

std::string child_says(int fd) {
    std::string text;
    char buffer[512];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || text.size() > 4096) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    if (auto nl = text.find('\n'); nl != std::string::npos) text.resize(nl);
    if (text.rfind("zimbral: ", 0) == 0) text.erase(0, 9);
    return text;
}

} // namespace

ChildRender render_in_child(const char *program, const std::vector<uint8_t> &song,
                            pc::safe::Output &out, const RenderProgress &progress) {
    int in[2], wav[2], said[2];
    if (pipe2(in, O_CLOEXEC) != 0) return {ChildRender::failed, std::strerror(errno)};
    Child child;
    child.fds[0] = in[1];
    if (pipe2(wav, O_CLOEXEC) != 0) {
        ::close(in[0]);
        return {ChildRender::failed, std::strerror(errno)};
    }
    child.fds[1] = wav[0];
    if (pipe2(said, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(wav[1]);
        return {ChildRender::failed, std::strerror(errno)};
    }
    child.fds[2] = said[0];
    // Room for a good part of a second of sound between two looks.
    fcntl(wav[0], F_SETPIPE_SZ, 1 << 20);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, wav[1], 1);
    posix_spawn_file_actions_adddup2(&actions, said[1], 2);
    std::string prog = program;
    std::vector<std::string> args = {prog, "--render", "/dev/stdin", "-"};
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int spawned = posix_spawn(&child.pid, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(wav[1]);
    ::close(said[1]);
    if (spawned != 0) {
        child.pid = -1;
        return {ChildRender::failed,
                std::string("cannot start the render: ") + std::strerror(spawned)};
    }
    // A child that stops reading must not stop the editor. The song fits
    // the pipe, so this never waits for the child.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    for (size_t at = 0; at < song.size();) {
        ssize_t n = ::write(in[1], song.data() + at, song.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += static_cast<size_t>(n);
    }
    ::close(in[1]);
    child.fds[0] = -1;
    sigaction(SIGPIPE, &old, nullptr);

    const double expected = static_cast<double>(expected_wav_bytes(song));
    static thread_local std::vector<uint8_t> buffer(1 << 18);
    auto last_look = std::chrono::steady_clock::now();
    bool disk_failed = false;
    for (;;) {
        pollfd p{wav[0], POLLIN, 0};
        int ready = ::poll(&p, 1, 20);
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0) {
            ssize_t n = ::read(wav[0], buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break; // the end of the WAV
            if (!out.write(buffer.data(), static_cast<size_t>(n))) {
                disk_failed = true;
                break;
            }
        }
        auto now = std::chrono::steady_clock::now();
        if (ready <= 0 || now - last_look >= std::chrono::milliseconds(100)) {
            last_look = now;
            double share = expected > 0 ? static_cast<double>(out.size()) / expected : 0;
            if (!progress(std::min(share, 1.0))) {
                child.end(SIGKILL);
                child.wait();
                return {ChildRender::cancelled, {}};
            }
        }
    }
    if (disk_failed) {
        child.end(SIGKILL);
        child.wait();
        return {ChildRender::failed, {}};
    }
    if (!child.wait()) return {ChildRender::failed, std::strerror(errno)};
    std::string why = child_says(said[0]);
    if (WIFSIGNALED(child.status))
        return {ChildRender::failed,
                std::string("the render was killed (") + strsignal(WTERMSIG(child.status)) + ")"};
    if (!WIFEXITED(child.status) || WEXITSTATUS(child.status) != 0)
        return {ChildRender::failed, why.empty() ? "the render failed" : why};
    if (!put_wav_sizes(out)) return {ChildRender::failed, "the WAV is incomplete"};
    return {ChildRender::done, {}};
}

} // namespace host
