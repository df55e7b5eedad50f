#include "pc/dos.hpp"

#include "pc/conio.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <map>
#include <memory>
#include <new>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pc::dos {

// ---- Program exit -------------------------------------------------------
namespace {
constexpr int max_exit_handlers = 32;
exit_handler exit_handlers[max_exit_handlers];
int exit_handler_count = 0;
bool exiting = false;
} // namespace

int atexit(exit_handler handler) {
    if (exit_handler_count == max_exit_handlers) return 1;
    exit_handlers[exit_handler_count++] = handler;
    return 0;
}

void exit(int status) {
    if (!exiting) {
        exiting = true;
        while (exit_handler_count > 0) exit_handlers[--exit_handler_count]();
    }
    throw ProgramExit{status};
}

// ---- Far heap -----------------------------------------------------------
namespace {
uint32_t heap_size = default_heap_bytes;
// Zeroed at every power-on; calloc gives a pool this size as fresh pages, so
// that only the parts used are ever touched (a --render uses none).
struct PoolFree {
    void operator()(uint8_t *p) const { std::free(p); }
};
std::unique_ptr<uint8_t, PoolFree> pool;
std::map<uint32_t, uint32_t> used; // offset -> size, paragraphs rounded

uint32_t paragraphs(uint32_t bytes) {
    return (bytes + 15u) & ~15u;
}

// Largest free gap, and where it starts (first fit for `want`).
uint32_t find_gap(uint32_t want, uint32_t *at) {
    uint32_t largest = 0, pos = 0;
    bool found = false;
    auto consider = [&](uint32_t start, uint32_t end) {
        uint32_t gap = end - start;
        largest = std::max(largest, gap);
        if (!found && want && gap >= want) {
            pos = start;
            found = true;
        }
    };
    uint32_t cursor = 0;
    for (auto [offset, size] : used) {
        consider(cursor, offset);
        cursor = offset + size;
    }
    consider(cursor, heap_size & ~15u);
    if (at) *at = found ? pos : UINT32_MAX;
    return largest;
}
} // namespace

void set_heap_size(uint32_t bytes) {
    heap_size = bytes;
}

void *farmalloc(uint32_t bytes) {
    if (bytes == 0) return nullptr;
    uint32_t want = paragraphs(bytes), at;
    find_gap(want, &at);
    if (at == UINT32_MAX) return nullptr;
    used[at] = want;
    return pool.get() + at;
}

void farfree(void *block) {
    if (!block) return;
    auto offset = static_cast<uint32_t>(static_cast<uint8_t *>(block) - pool.get());
    used.erase(offset);
}

uint32_t farcoreleft() {
    return find_gap(0, nullptr);
}

// ---- Critical errors ----------------------------------------------------
namespace {
critical_handler critical_hook = nullptr;
}
void harderr(critical_handler handler) {
    critical_hook = handler;
}
void critical_error() {
    if (critical_hook) critical_hook();
}

// ---- Files --------------------------------------------------------------
struct File {
    std::FILE *stream;
    bool text;
    bool text_ended; // Ctrl-Z seen
    // A replacement: the file it replaces, and its temporary name where the
    // file system cannot make a file without one.
    std::string target = {};
    std::string temp_name = {};
};

namespace {
std::string slashes(const char *name) {
    std::string s(name);
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}
bool exists(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}
} // namespace

size_t name_part(const char *path) {
    size_t at = 0;
    for (size_t i = 0; path[i]; ++i)
        if (path[i] == '/' || path[i] == '\\') at = i + 1;
    return at;
}

std::string host_path(const char *name) {
    std::string path = slashes(name);
    if (path.empty() || exists(path)) return path;
    auto slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR *d = ::opendir(dir.c_str());
    if (!d) return path;
    std::vector<std::string> matches;
    while (dirent *e = ::readdir(d))
        if (::strcasecmp(e->d_name, base.c_str()) == 0) matches.emplace_back(e->d_name);
    ::closedir(d);
    if (matches.empty()) return path;
    std::sort(matches.begin(), matches.end());
    return slash == std::string::npos ? matches.front() : dir + matches.front();
}

std::FILE *open_regular(const std::string &path, const char *mode) {
    int access = O_RDONLY, extra = 0;
    std::string m = "r";
    bool plus = std::strchr(mode, '+') != nullptr;
    switch (mode[0]) {
    case 'w':
        access = O_WRONLY;
        extra = O_CREAT | O_TRUNC;
        m = "w";
        break;
    case 'a':
        access = O_WRONLY;
        extra = O_CREAT | O_APPEND;
        m = "a";
        break;
    default: break;
    }
    if (plus) {
        access = O_RDWR;
        m += '+';
    }
    if (std::strchr(mode, 'x')) extra |= O_EXCL;
    m += 'b';
    // Truncating waits for the check: a FIFO or a device is never touched.
    int fd =
        ::open(path.c_str(), access | (extra & ~O_TRUNC) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return nullptr;
    }
    if ((extra & O_TRUNC) && ::ftruncate(fd, 0) != 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE *stream = ::fdopen(fd, m.c_str());
    if (!stream) ::close(fd);
    return stream;
}

File *fopen(const char *name, const char *mode) {
    std::string m;
    bool text = true;
    for (const char *p = mode; *p; ++p) {
        if (*p == 'b')
            text = false;
        else if (*p != 't')
            m += *p;
    }
    m += 'b';
    std::FILE *stream = open_regular(host_path(name), m.c_str());
    if (!stream) return nullptr;
    return new File{stream, text, false};
}

int fclose(File *f) {
    if (!f) return -1;
    int r = std::fclose(f->stream);
    delete f;
    return r == 0 ? 0 : -1;
}

size_t fread(void *buffer, size_t size, size_t count, File *f) {
    if (!f || size == 0) return 0;
    if (!f->text) return std::fread(buffer, size, count, f->stream);
    // Text mode: carriage returns never arrive, Ctrl-Z ends the text.
    auto *out = static_cast<uint8_t *>(buffer);
    size_t want = size * count, got = 0;
    while (got < want && !f->text_ended) {
        int c = std::fgetc(f->stream);
        if (c == EOF) break;
        if (c == '\r') continue;
        if (c == 26) {
            f->text_ended = true;
            break;
        }
        out[got++] = static_cast<uint8_t>(c);
    }
    return got / size;
}

int ferror(File *f) {
    return f ? std::ferror(f->stream) : 1;
}

size_t fwrite(const void *buffer, size_t size, size_t count, File *f) {
    if (!f) return 0;
    return std::fwrite(buffer, size, count, f->stream);
}

int fseek(File *f, long offset, int whence) {
    if (!f) return -1;
    f->text_ended = false;
    return std::fseek(f->stream, offset, whence);
}

long ftell(File *f) {
    return f ? std::ftell(f->stream) : -1;
}

int fflush(File *f) {
    return f ? std::fflush(f->stream) : -1;
}

int fcommit(File *f) {
    if (!f || std::fflush(f->stream) != 0) return -1;
    return ::fsync(::fileno(f->stream)) == 0 ? 0 : -1;
}

long filelength(File *f) {
    if (!f) return -1;
    struct stat st;
    if (::fstat(::fileno(f->stream), &st) != 0) return -1;
    return static_cast<long>(st.st_size);
}

int rename(const char *from, const char *to) {
    return std::rename(host_path(from).c_str(), host_path(to).c_str());
}

bool exists(const char *name) {
    struct stat st;
    return ::lstat(host_path(name).c_str(), &st) == 0;
}

// ---- Replacing a file safely ---------------------------------------------
namespace {
std::string folder_of(const std::string &path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a chain of symlinks ends at (which need not exist yet).
std::string follow_links(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        char target[4096];
        ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0) return path;
        std::string next(target, static_cast<size_t>(n));
        path = next[0] == '/' ? next : folder_of(path) + "/" + next;
    }
    return path;
}

void sync_folder(const std::string &path) {
    int fd = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Gives the unnamed file `fd` the name `path`; fails with EEXIST when the
// name is taken.
int name_unnamed(int fd, const std::string &path) {
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, proc, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
}

// The name a replacement of `path` has for the moment between taking a name
// and taking the file's: hidden, beside it, and the program's own, so that
// one left by a save killed in that moment goes at the next save of the file.
std::string commit_name(const std::string &path) {
    auto slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder_of(path) + "/." + base + ".zimbral-save";
}

// The new contents under a name of their own beside `path` (its name and
// '~'), kept while the old file is rewritten in place.
std::string backup_name(int fd, const std::string &path) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::string name = path + (attempt ? "~" + std::to_string(attempt) : "~");
        if (name_unnamed(fd, name) == 0) return name;
        if (errno != EEXIST) return "";
    }
    return "";
}

// While a commit renames, no signal the program handles comes between.
class SignalsHeld {
  public:
    SignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &before_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    SignalsHeld(const SignalsHeld &) = delete;
    SignalsHeld &operator=(const SignalsHeld &) = delete;

  private:
    sigset_t before_;
};

// Writes the new contents over the old file itself, so that its other
// links see them; the new contents keep a name of their own until then.
bool rewrite_in_place(int from, const std::string &target) {
    std::string backup = backup_name(from, target);
    if (backup.empty()) return false;
    sync_folder(target);
    int to = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    bool ok = to >= 0;
    off_t at = 0;
    char buffer[65536];
    while (ok) {
        ssize_t n = ::pread(from, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            ssize_t w = ::pwrite(to, buffer + done, static_cast<size_t>(n - done), at + done);
            if (w < 0 && errno == EINTR) continue;
            ok = w > 0;
            if (ok) done += w;
        }
        at += n;
    }
    ok = ok && ::ftruncate(to, at) == 0 && ::fsync(to) == 0;
    if (to >= 0 && ::close(to) != 0) ok = false;
    // Failed part-way: the old file may be changed, and the new contents
    // stay under their own name for the user.
    if (!ok) return false;
    ::unlink(backup.c_str());
    sync_folder(target);
    return true;
}
} // namespace

File *create_replacement(const char *name) {
    std::string target = follow_links(host_path(name));
    std::string folder = folder_of(target);
    std::string temp_name;
#ifdef __EMSCRIPTEN__
    // The browser's file systems have no unnamed files.
    int fd = -1;
    errno = EOPNOTSUPP;
#else
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
#endif
    // One left over by a save of this file that was killed as it took its
    // name.
    std::string commit = commit_name(target);
    int open_errno = errno;
    ::unlink(commit.c_str());
    if (fd < 0 && (open_errno == EOPNOTSUPP || open_errno == EISDIR || open_errno == EINVAL)) {
        // No unnamed files here: the file has that name from the start.
        temp_name = commit;
        fd = ::open(temp_name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
    }
    if (fd < 0) return nullptr;
    struct stat st;
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        // The owner first: a change of owner may clear the set-id bits.
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
            int ignored = ::fchown(fd, static_cast<uid_t>(-1), st.st_gid); // a group of ours
            (void)ignored;
        }
        ::fchmod(fd, st.st_mode & 07777);
    }
    std::FILE *stream = ::fdopen(fd, "w+b");
    if (!stream) {
        ::close(fd);
        if (!temp_name.empty()) ::unlink(temp_name.c_str());
        return nullptr;
    }
    return new File{stream, false, false, target, temp_name};
}

std::string replacement_path(File *f) {
    if (!f->temp_name.empty()) return f->temp_name;
    // By this process's number: a child that writes it opens it too.
    return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(::fileno(f->stream));
}

Commit commit_replacement(File *f, bool may_replace) {
    if (!f) return Commit::failed;
    Commit result = Commit::failed;
    bool renamed = false;
    int fd = ::fileno(f->stream);
    if (std::fflush(f->stream) == 0 && ::fsync(fd) == 0) {
        SignalsHeld held;
        const std::string &target = f->target;
        struct stat st;
        bool exists = ::lstat(target.c_str(), &st) == 0;
        if (!may_replace) {
#ifdef __EMSCRIPTEN__
            // No hard links in the browser's file systems; nothing else
            // runs beside the program there to take the name in between.
            int r = exists ? (errno = EEXIST, -1) : ::rename(f->temp_name.c_str(), target.c_str());
            renamed = r == 0;
#else
            int r = f->temp_name.empty() ? name_unnamed(fd, target)
                                         : ::link(f->temp_name.c_str(), target.c_str());
#endif
            result = r == 0 ? Commit::done : errno == EEXIST ? Commit::taken : Commit::failed;
        } else if (exists && S_ISREG(st.st_mode) && st.st_nlink > 1) {
            result = rewrite_in_place(fd, target) ? Commit::done : Commit::failed;
        } else {
            std::string temp = f->temp_name;
            if (temp.empty()) {
                temp = commit_name(target);
                if (name_unnamed(fd, temp) != 0) temp.clear();
            }
            if (!temp.empty()) {
                renamed = ::rename(temp.c_str(), target.c_str()) == 0;
                if (renamed)
                    result = Commit::done;
                else if (f->temp_name.empty())
                    ::unlink(temp.c_str());
            }
        }
        if (result == Commit::done) sync_folder(target);
    }
    std::fclose(f->stream); // written and synced already: nothing is lost here
    // A temporary name still there (linked to the name, or a failure) goes.
    if (!f->temp_name.empty() && !renamed) ::unlink(f->temp_name.c_str());
    delete f;
    return result;
}

void abandon_replacement(File *f) {
    if (!f) return;
    std::fclose(f->stream);
    if (!f->temp_name.empty()) ::unlink(f->temp_name.c_str());
    delete f;
}

int remove(const char *name) {
    return std::remove(host_path(name).c_str());
}

// ---- The program's own files ----------------------------------------------
namespace {
std::vector<std::string> own_dirs;

std::string executable_dir() {
    char buffer[4096];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return ".";
    std::string path(buffer, static_cast<size_t>(n));
    auto slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}
} // namespace

void set_program_dirs(const std::vector<std::string> &dirs) {
    own_dirs = dirs;
}

const std::vector<std::string> &program_dirs() {
    if (own_dirs.empty()) own_dirs.push_back(executable_dir());
    return own_dirs;
}

std::string program_file(const char *name) {
    const std::vector<std::string> &dirs = program_dirs();
    for (const std::string &dir : dirs) {
        std::string candidate = dir + "/" + name;
        if (exists(host_path(candidate.c_str()))) return candidate;
    }
    return dirs.front() + "/" + name;
}

// ---- Directory search ---------------------------------------------------
namespace {
int deliver(ffblk *b) {
    while (b->position < static_cast<long>(b->matches.size())) {
        const std::string &name = b->matches[b->position++];
        struct stat st;
        if (::stat((b->dir + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        std::snprintf(b->ff_name, sizeof b->ff_name, "%s", name.c_str());
        b->ff_fsize = static_cast<uint32_t>(st.st_size);
        return 0;
    }
    return -1;
}
} // namespace

int findfirst(const char *pattern, ffblk *b, int) {
    std::string path = slashes(pattern);
    auto slash = path.rfind('/');
    b->dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    b->pattern = slash == std::string::npos ? path : path.substr(slash + 1);
    b->matches.clear();
    b->position = 0;
    DIR *d = ::opendir(b->dir.empty() ? "." : b->dir.c_str());
    if (!d) return -1;
    while (dirent *e = ::readdir(d)) {
        if (std::strlen(e->d_name) > 12) continue;
        if (::fnmatch(b->pattern.c_str(), e->d_name, FNM_CASEFOLD | FNM_PERIOD) == 0)
            b->matches.emplace_back(e->d_name);
    }
    ::closedir(d);
    std::sort(b->matches.begin(), b->matches.end());
    return deliver(b);
}

int findnext(ffblk *b) {
    return deliver(b);
}

// ---- Standard output ------------------------------------------------------
namespace {
std::FILE *stdout_stream = nullptr;
}
void set_stdout(std::FILE *stream) {
    stdout_stream = stream;
}
void stdout_putc(char c) {
    if (stdout_stream) {
        if (c == '\n') std::fputc('\r', stdout_stream);
        std::fputc(c, stdout_stream);
    } else {
        if (c == '\n') conio::tty_putc('\r');
        conio::tty_putc(c);
    }
}

void reset() {
    exit_handler_count = 0;
    exiting = false;
    pool.reset(static_cast<uint8_t *>(std::calloc(heap_size ? heap_size : 1, 1)));
    if (!pool) throw std::bad_alloc();
    used.clear();
    critical_hook = nullptr;
}

} // namespace pc::dos
