/*
 * Backs the DOS calls with the Linux C library, keeping state in unlocked namespace-level
 * variables. reset() allocates the far-heap pool, so it has to run before farmalloc. A name given
 * to fopen goes through host_path, which finds an existing Linux spelling, and then to
 * open_regular, which yields the raw stream that fread translates in text mode. A directory search
 * lives in the caller's ffblk: findfirst collects and sorts the names, and deliver steps through
 * them for findfirst and findnext alike.
 */
#include "pc/dos.hpp"

#include "pc/conio.hpp"

#include <algorithm>
#include <cerrno>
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

// The count drops before each handler is called, so a handler that registers another with atexit
// has it run next.
void exit(int status) {
    if (!exiting) {
        // Set before the handlers run: a handler that calls exit() itself then goes straight to
        // the throw, and its status is the one that leaves the outer call.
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
// Offsets count from the start of the pool. The map's order matters: find_gap walks the blocks by
// rising address.
std::map<uint32_t, uint32_t> used; // offset -> size, paragraphs rounded

uint32_t paragraphs(uint32_t bytes) {
    // Rounds up to 16 bytes: 1 gives 16, 16 stays 16, 17 gives 32. A size above 0xFFFFFFF0 wraps
    // to 0, for which find_gap reports no place, so farmalloc returns nullptr.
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
    // Each gap runs from the end of one block to the start of the next. With blocks 0-32 and 64-80
    // in use, the first gap is 32 bytes, so a request for 40 (rounded to 48) lands at 80.
    for (auto [offset, size] : used) {
        consider(cursor, offset);
        cursor = offset + size;
    }
    // The end is rounded down so that a last partial paragraph is not handed out.
    consider(cursor, heap_size & ~15u);
    if (at) *at = found ? pos : UINT32_MAX;
    return largest;
}
} // namespace

void set_heap_size(uint32_t bytes) {
    // The pool itself changes size only in reset(), while find_gap reads this value at once, so
    // the two agree again only after a reset.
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
    // The offset is the block's key in the map; one that starts no block erases nothing. The bytes
    // are not cleared, so a later farmalloc can return memory with old contents.
    auto offset = static_cast<uint32_t>(static_cast<uint8_t *>(block) - pool.get());
    used.erase(offset);
}

uint32_t farcoreleft() {
    // A want of 0 never claims a place, so this only measures. Gaps are whole paragraphs, so
    // farmalloc can grant the full result.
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
};

namespace {
std::string slashes(const char *name) {
    std::string s(name);
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}
// Follows links, so a dangling link counts as absent here, unlike in exists(const char *), which
// uses lstat.
bool exists(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}
} // namespace

size_t name_part(const char *path) {
    size_t at = 0;
    // Both separators count: "DIR\SUB/A.TXT" gives 8. Without a separator the result is 0, and
    // after a trailing one it is the length of the path.
    for (size_t i = 0; path[i]; ++i)
        if (path[i] == '/' || path[i] == '\\') at = i + 1;
    return at;
}

std::string host_path(const char *name) {
    std::string path = slashes(name);
    if (path.empty() || exists(path)) return path;
    auto slash = path.rfind('/');
    // The folder keeps its trailing slash so that the matched name can simply be appended.
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR *d = ::opendir(dir.c_str());
    if (!d) return path;
    std::vector<std::string> matches;
    while (dirent *e = ::readdir(d))
        if (::strcasecmp(e->d_name, base.c_str()) == 0) matches.emplace_back(e->d_name);
    ::closedir(d);
    if (matches.empty()) return path;
    // readdir has no fixed order, so sorting makes the choice repeatable when names differ only in
    // case: README wins over Readme.
    std::sort(matches.begin(), matches.end());
    return slash == std::string::npos ? matches.front() : dir + matches.front();
}

std::FILE *open_regular(const std::string &path, const char *mode) {
    // Reading only: every file is written through the safe write.
    if (mode[0] != 'r' || std::strchr(mode, '+')) {
        errno = EACCES;
        return nullptr;
    }
    // Never blocks in the open: a FIFO or a device is refused untouched.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat st;
    // Checks the opened descriptor and not the path, so the file tested is the one that will be
    // read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // Set after close, which may change errno itself.
        errno = EINVAL;
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE *stream = ::fdopen(fd, "rb");
    if (!stream) ::close(fd);
    return stream;
}

File *fopen(const char *name, const char *mode) {
    std::string m;
    bool text = true;
    // Takes 'b' and 't' out of the mode, as the stream is binary either way and fread does the
    // text translation: "rt" opens as "rb" with text set. A '+' stays in and makes open_regular
    // refuse.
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
            // Remembered because the Ctrl-Z is already consumed: without the flag, the next read
            // would carry on behind it.
            f->text_ended = true;
            break;
        }
        out[got++] = static_cast<uint8_t>(c);
    }
    // Counts whole elements only: 10 bytes read with size 4 give 2, though the last 2 bytes are in
    // the buffer and consumed.
    return got / size;
}

int ferror(File *f) {
    return f ? std::ferror(f->stream) : 1;
}

int fseek(File *f, long offset, int whence) {
    if (!f) return -1;
    // The new position may lie before the Ctrl-Z, so reading has to be possible again.
    f->text_ended = false;
    return std::fseek(f->stream, offset, whence);
}

long ftell(File *f) {
    return f ? std::ftell(f->stream) : -1;
}

long filelength(File *f) {
    if (!f) return -1;
    struct stat st;
    if (::fstat(::fileno(f->stream), &st) != 0) return -1;
    // Counts raw bytes, so a text-mode read can deliver fewer: carriage returns and whatever
    // follows Ctrl-Z are included here.
    return static_cast<long>(st.st_size);
}

bool exists(const char *name) {
    struct stat st;
    return ::lstat(host_path(name).c_str(), &st) == 0;
}

// ---- The program's own files ----------------------------------------------
namespace {
std::vector<std::string> own_dirs;

std::string executable_dir() {
    char buffer[4096];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return ".";
    // readlink does not terminate the buffer, so the length comes from its result.
    std::string path(buffer, static_cast<size_t>(n));
    auto slash = path.rfind('/');
    // An executable directly in the root keeps "/", where the substring would be empty.
    return slash == 0 ? "/" : path.substr(0, slash);
}
} // namespace

void set_program_dirs(const std::vector<std::string> &dirs) {
    own_dirs = dirs;
}

const std::vector<std::string> &program_dirs() {
    // Filled on first use, and again after the host sets an empty list, so program_file can rely
    // on front().
    if (own_dirs.empty()) own_dirs.push_back(executable_dir());
    return own_dirs;
}

std::string program_file(const char *name) {
    const std::vector<std::string> &dirs = program_dirs();
    for (const std::string &dir : dirs) {
        std::string candidate = dir + "/" + name;
        // The check goes through host_path, but the name returned keeps the asked spelling; fopen
        // maps it again.
        if (exists(host_path(candidate.c_str()))) return candidate;
    }
    return dirs.front() + "/" + name;
}

// ---- Directory search ---------------------------------------------------
namespace {
int deliver(ffblk *b) {
    while (b->position < static_cast<long>(b->matches.size())) {
        // The position moves on before the checks, so a skipped name is not tried again, and at
        // the end further calls keep returning -1.
        const std::string &name = b->matches[b->position++];
        struct stat st;
        // Tested at delivery, so a file deleted since findfirst is passed over, as are folders.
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
        // ff_name holds 12 characters and the terminator, so the names kept here are never cut in
        // deliver.
        if (std::strlen(e->d_name) > 12) continue;
        // FNM_PERIOD keeps "*" from matching names that begin with a dot.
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
        // A line feed alone would not return to the first column, so a carriage return goes out
        // first.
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
    // Replacing the pool invalidates pointers from earlier farmalloc calls. A heap of 0 still asks
    // for 1 byte, since calloc may return null for 0 and that would look like a failure.
    pool.reset(static_cast<uint8_t *>(std::calloc(heap_size ? heap_size : 1, 1)));
    if (!pool) throw std::bad_alloc();
    used.clear();
    critical_hook = nullptr;
}

} // namespace pc::dos
