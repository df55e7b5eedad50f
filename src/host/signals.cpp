#include "host/signals.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace host::signals {
namespace {
// Lock-free atomics: safe in a handler, and take() can swap them out.
std::atomic<bool> got_quit{false}, got_stop{false}, got_resume{false}, got_resize{false};
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<int> quit_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);
int pipe_read = -1, pipe_write = -1;
bool installed = false;

constexpr int noted[] = {SIGTERM, SIGHUP, SIGINT, SIGTSTP, SIGCONT, SIGWINCH};
// Ctrl-\ (SIGQUIT) dumps core like a crash, and gives the terminal back too.
constexpr int crashes[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGTRAP, SIGSYS};
struct sigaction previous_noted[std::size(noted)];
struct sigaction previous_crash[std::size(crashes)];

// The crash handler's copy of what gives the terminal back.
char restore_bytes[512];
volatile sig_atomic_t restore_length = 0;
volatile sig_atomic_t restore_fd = -1;
volatile sig_atomic_t armed = 0;
struct termios restore_modes;

#ifndef __EMSCRIPTEN__
// A stack for the crash handler, so that a stack overflow still restores.
// (A page has no alternate signal stack; it never installs these handlers.)
alignas(16) char crash_stack[64 * 1024];
#endif

void note(int sig) {
    int saved_errno = errno;
    switch (sig) {
    case SIGTSTP: got_stop = true; break;
    case SIGCONT: got_resume = true; break;
    case SIGWINCH: got_resize = true; break;
    default: {
        int none = 0;
        quit_signal.compare_exchange_strong(none, sig);
        got_quit = true;
        break;
    }
    }
    if (pipe_write >= 0) {
        char c = 0;
        ssize_t ignored = write(pipe_write, &c, 1); // a full pipe already wakes the wait
        (void)ignored;
    }
    errno = saved_errno;
}

std::atomic<crash_keeper> keeper{nullptr};
static_assert(std::atomic<crash_keeper>::is_always_lock_free);
volatile sig_atomic_t crashing = 0;

void write_all(int fd, const char *p, size_t left) {
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

void crash(int sig);

void catch_crashes() {
    struct sigaction ca;
    std::memset(&ca, 0, sizeof ca);
    ca.sa_handler = crash;
    sigemptyset(&ca.sa_mask);
    ca.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
    for (size_t i = 0; i < std::size(crashes); ++i) sigaction(crashes[i], &ca, &previous_crash[i]);
}

void crash(int sig) {
    const char *kept = nullptr;
    if (!crashing) {
        crashing = 1;
        // A crash while the song is kept comes back here, and then only
        // gives the terminal back.
        struct sigaction again;
        std::memset(&again, 0, sizeof again);
        again.sa_handler = crash;
        sigemptyset(&again.sa_mask);
        again.sa_flags = SA_NODEFER | SA_ONSTACK;
        sigaction(sig, &again, nullptr);
        if (crash_keeper k = keeper.load()) kept = k();
    }
    if (armed) {
        armed = 0;
        write_all(restore_fd, restore_bytes, static_cast<size_t>(restore_length));
        tcsetattr(restore_fd, TCSANOW, &restore_modes);
    }
    if (kept) {
        write_all(STDERR_FILENO, "zimbral: ", 9);
        write_all(STDERR_FILENO, kept, std::strlen(kept));
        write_all(STDERR_FILENO, "\n", 1);
    }
    // The signal now does what it would have (a core dump where enabled).
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
}
} // namespace

void install() {
    if (installed) return;
    int fds[2];
    if (pipe(fds) == 0) {
        for (int fd : fds) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        pipe_read = fds[0];
        pipe_write = fds[1];
    }
    for (auto *flag : {&got_quit, &got_stop, &got_resume, &got_resize}) flag->store(false);

    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = note;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < std::size(noted); ++i) {
        // A signal that ends the program breaks off a call that blocks (it
        // fails with EINTR and the wait then ends the program); the others
        // let it go on.
        bool ends = noted[i] == SIGTERM || noted[i] == SIGHUP || noted[i] == SIGINT;
        sa.sa_flags = ends ? 0 : SA_RESTART;
        sigaction(noted[i], &sa, &previous_noted[i]);
    }

#ifndef __EMSCRIPTEN__
    stack_t ss;
    std::memset(&ss, 0, sizeof ss);
    ss.ss_sp = crash_stack;
    ss.ss_size = sizeof crash_stack;
    sigaltstack(&ss, nullptr);
#endif
    catch_crashes();
    installed = true;
}

void uninstall() {
    if (!installed) return;
    disarm_crash_restore();
    keeper.store(nullptr);
    for (size_t i = 0; i < std::size(noted); ++i) sigaction(noted[i], &previous_noted[i], nullptr);
    for (size_t i = 0; i < std::size(crashes); ++i)
        sigaction(crashes[i], &previous_crash[i], nullptr);
    close(pipe_read);
    close(pipe_write);
    pipe_read = pipe_write = -1;
    installed = false;
}

int wake_fd() {
    return pipe_read;
}

void drain() {
    char buffer[64];
    while (pipe_read >= 0 && read(pipe_read, buffer, sizeof buffer) > 0) {
    }
}

Pending take() {
    // A handler notes the signal before it writes to the pipe: with nothing
    // noted there is nothing to empty (a byte left over is emptied by the
    // wait that sees it).
    if (!got_quit && !got_stop && !got_resume && !got_resize) return {};
    drain();
    Pending p;
    p.quit = got_quit.exchange(false);
    if (p.quit) p.quit_signal = quit_signal.exchange(0);
    p.stop = got_stop.exchange(false);
    p.resume = got_resume.exchange(false);
    p.resize = got_resize.exchange(false);
    return p;
}

void arm_crash_restore(int fd, const std::string &bytes, const struct termios &saved) {
    armed = 0;
    size_t n = std::min(bytes.size(), sizeof restore_bytes);
    std::memcpy(restore_bytes, bytes.data(), n);
    restore_length = static_cast<sig_atomic_t>(n);
    restore_fd = fd;
    restore_modes = saved;
    armed = 1;
}

void set_crash_keeper(crash_keeper k) {
    keeper.store(k);
}

void disarm_crash_restore() {
    armed = 0;
}

void stop_self() {
    struct sigaction dfl, ours;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGTSTP, &dfl, &ours);
    sigset_t only, before;
    sigemptyset(&only);
    sigaddset(&only, SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &only, &before);
    // Stops here. In a process group that no shell controls the kernel drops
    // the stop, and we simply go on.
    raise(SIGTSTP);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    sigaction(SIGTSTP, &ours, nullptr);
}

} // namespace host::signals
