#include "pc/safe_write.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace pc::safe {

namespace {

// ---- Checksums of what a file holds ---------------------------------------
// CRC-32 (the reflected 0xEDB88320), eight bytes a step: table k gives a
// byte's effect k bytes before the end of the step (table 0 is the usual
// byte-at-a-time table).
constexpr std::array<std::array<uint32_t, 256>, 8> crc_tables = [] {
    std::array<std::array<uint32_t, 256>, 8> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
        for (uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}();

inline uint32_t le32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint32_t crc_more(uint32_t crc, const uint8_t *p, size_t n) {
    const auto &t = crc_tables;
    crc = ~crc;
    for (; n >= 8; p += 8, n -= 8) {
        uint32_t lo = crc ^ le32(p), hi = le32(p + 4);
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
              t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    }
    while (n--) crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

struct Contents {
    uint64_t length = 0;
    uint32_t crc = 0;
    bool operator==(const Contents &) const = default;
};

// The length and checksum of what `fd` holds; false when it cannot be read.
bool contents_of(int fd, Contents &c) {
    c = {};
    static thread_local uint8_t buffer[1 << 16];
    for (;;) {
        ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(c.length));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        c.crc = crc_more(c.crc, buffer, static_cast<size_t>(n));
        c.length += static_cast<uint64_t>(n);
    }
}

// ---- Paths ------------------------------------------------------------------
std::string folder_of(const std::string &path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string &path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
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

void sync_folder(const std::string &folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// ---- The program's own names --------------------------------------------------
// ".NAME.zimbral-KIND-LENGTH-CRC[-LENGTH-CRC][~N]": what the name says it
// holds is checked against what it holds before it is taken for ours.
constexpr const char *own_mark = ".zimbral-";
constexpr size_t longest_base = 160; // the whole name stays below NAME_MAX

std::string own_prefix(const std::string &base) {
    return "." + base.substr(0, longest_base) + own_mark;
}

std::string tag(const Contents &c) {
    char text[32];
    std::snprintf(text, sizeof text, "%llx-%08x", static_cast<unsigned long long>(c.length),
                  static_cast<unsigned>(c.crc));
    return text;
}

struct OwnName {
    std::string kind; // "new" or "kept"
    Contents held, other;
};

bool parse_tag(const char *&p, Contents &c) {
    char *end = nullptr;
    errno = 0;
    unsigned long long length = std::strtoull(p, &end, 16);
    if (end == p || *end != '-' || errno) return false;
    p = end + 1;
    unsigned long crc = std::strtoul(p, &end, 16);
    if (end - p != 8) return false;
    c = {length, static_cast<uint32_t>(crc)};
    p = end;
    return true;
}

bool parse_own_name(const std::string &name, const std::string &prefix, OwnName &own) {
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    const char *p = name.c_str() + prefix.size();
    if (std::strncmp(p, "new-", 4) == 0) {
        own.kind = "new";
        p += 4;
        if (!parse_tag(p, own.held)) return false;
    } else if (std::strncmp(p, "kept-", 5) == 0) {
        own.kind = "kept";
        p += 5;
        if (!parse_tag(p, own.held) || *p++ != '-' || !parse_tag(p, own.other)) return false;
    } else {
        return false;
    }
    if (*p == '~') {
        ++p;
        while (*p >= '0' && *p <= '9') ++p;
    }
    return *p == 0;
}

void put_number(char *&at, unsigned long n) {
    char digits[24];
    int k = 0;
    do digits[k++] = static_cast<char>('0' + n % 10);
    while (n /= 10);
    while (k) *at++ = digits[--k];
}

// The unnamed file `fd` by the name `path`; EEXIST when the name is taken.
int link_fd(int fd, const char *path) {
    char proc[40] = "/proc/self/fd/";
    char *at = proc + std::strlen(proc);
    put_number(at, static_cast<unsigned long>(fd));
    *at = 0;
    return ::linkat(AT_FDCWD, proc, AT_FDCWD, path, AT_SYMLINK_FOLLOW);
}

// While a name changes hands, no signal the program handles comes between.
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

// ---- Files without a name -------------------------------------------------------
// A new file in `folder`: unnamed where the file system makes such files,
// else under a fresh name of the program's own that `temp` gets.
int create_unnamed(const std::string &folder, std::string &temp) {
    temp.clear();
#ifdef __EMSCRIPTEN__
    // The browser's file systems have no unnamed files.
    int fd = -1;
#else
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
#endif
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, "/.zimbral-temporary-%d-%u", static_cast<int>(::getpid()),
                      ++counter);
        temp = folder + name;
        fd = ::open(temp.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0 || errno != EEXIST) break;
    }
    if (fd < 0) temp.clear();
    return fd;
}

// Gives the new file (unnamed, or under its temporary name) the name `path`.
int give_name(int fd, const std::string &temp, const std::string &path) {
#ifdef __EMSCRIPTEN__
    // No hard links there either: a free name is taken by a rename, which
    // nothing else runs beside on the page's one thread.
    (void)fd;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(temp.c_str(), path.c_str());
#else
    return temp.empty() ? link_fd(fd, path.c_str()) : ::link(temp.c_str(), path.c_str());
#endif
}

// A fresh name of the program's own, beginning with `stem`, for the new
// file; empty (errno set) when none could be had.
std::string give_own_name(int fd, const std::string &temp, const std::string &stem) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = stem + (attempt ? "~" + std::to_string(attempt) : "");
        if (give_name(fd, temp, name) == 0) return name;
        if (errno != EEXIST) return "";
    }
    errno = EEXIST;
    return "";
}

class FileOutput final : public Output {
  public:
    explicit FileOutput(int fd) : fd_(fd) {}
    bool write(const void *bytes, size_t n) override { return write_at(size_, bytes, n); }
    bool write_at(uint64_t offset, const void *bytes, size_t n) override {
        if (error_) return false;
        const auto *p = static_cast<const uint8_t *>(bytes);
        while (n > 0) {
            ssize_t w = ::pwrite(fd_, p, n, static_cast<off_t>(offset));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                error_ = w < 0 ? errno : ENOSPC;
                return false;
            }
            p += w;
            n -= static_cast<size_t>(w);
            offset += static_cast<uint64_t>(w);
            size_ = std::max(size_, offset);
        }
        return true;
    }
    uint64_t size() const override { return size_; }
    int error() const { return error_; }
    void fail(int e) {
        if (!error_) error_ = e;
    }

  private:
    int fd_;
    uint64_t size_ = 0;
    int error_ = 0;
};

bool full(int e) {
    return e == ENOSPC || e == EDQUOT;
}

Result failure(int e) {
    Result r;
    r.error = e;
    r.status = full(e)                                   ? Status::no_space
               : e == EACCES || e == EPERM || e == EROFS ? Status::read_only
                                                         : Status::failed;
    return r;
}

// Copies `length` bytes of `from` over the start of `to` and cuts `to` to
// that length, then flushes it to the disk; 0 or the errno.
int copy_over(int from, int to, uint64_t length) {
    static thread_local uint8_t buffer[1 << 16];
    uint64_t at = 0;
    while (at < length) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buffer, length - at));
        ssize_t n = ::pread(from, buffer, want, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::pwrite(to, buffer + done, static_cast<size_t>(n - done),
                                 static_cast<off_t>(at) + done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return w < 0 ? errno : ENOSPC;
            done += w;
        }
        at += static_cast<uint64_t>(n);
    }
    if (::ftruncate(to, static_cast<off_t>(length)) != 0) return errno;
    if (::fsync(to) != 0) return errno;
    return 0;
}

// Room on the disk for `length` bytes of the file, its size unchanged.
int reserve(int fd, uint64_t length) {
#ifdef __EMSCRIPTEN__
    (void)fd;
    (void)length;
    errno = ENOSYS; // the browser's file systems hold what they are given
    return -1;
#else
    return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length));
#endif
}

// The new contents (in `fresh`) written over the old file itself, so that
// its other links see them. A crash while it runs leaves the whole old
// contents beside it, under a name that says what they and the new ones
// are, for recover().
Result rewrite_in_place(int fresh, int old, const std::string &target) {
    std::string folder = folder_of(target);
    Contents before, after;
    if (!contents_of(old, before) || !contents_of(fresh, after)) return failure(errno);
    if (before == after) return {};

    // 1. A whole copy of the old contents, on the disk before anything changes.
    std::string temp;
    int copy = create_unnamed(folder, temp);
    if (copy < 0) return failure(errno);
    auto drop_copy = [&] {
        ::close(copy);
        if (!temp.empty()) ::unlink(temp.c_str());
    };
    if (int e = copy_over(old, copy, before.length)) {
        drop_copy();
        return failure(e);
    }
    // 2. The new length reserved, so that a full disk is found now.
    if (after.length > 0 && reserve(old, after.length) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS) {
        int e = errno;
        drop_copy();
        return failure(e);
    }
    SignalsHeld held;
    // 3. The copy named, and the name on the disk.
    std::string kept = give_own_name(copy, temp,
                                     folder + "/" + own_prefix(base_of(target)) + "kept-" +
                                         tag(before) + "-" + tag(after));
    if (kept.empty()) {
        int e = errno;
        drop_copy();
        return failure(e);
    }
    if (!temp.empty()) ::unlink(temp.c_str());
    sync_folder(folder);
    // 4. The rewrite; 5. the copy goes once the new bytes are on the disk.
    int e = copy_over(fresh, old, after.length);
    if (e != 0 && copy_over(copy, old, before.length) != 0) {
        ::close(copy);
        Result r = failure(e);
        r.status = Status::cut_off;
        r.kept = kept;
        return r;
    }
    ::close(copy);
    ::unlink(kept.c_str());
    sync_folder(folder);
    return e ? failure(e) : Result{};
}

} // namespace

Result write_file(const std::string &path, bool may_replace, const Writer &writer) {
    std::string target = follow_links(path);
    std::string folder = folder_of(target);
    // A rewrite of this file cut off earlier is put right first: its old
    // contents must not depend on this write.
    recover(target);

    struct stat st;
    bool exists = ::lstat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) return {Status::not_regular, 0, {}};
    if (exists && !may_replace) return {Status::taken, EEXIST, {}};
    // Closed, and a temporary name taken away, however the write ends (a
    // writer may end the program by an exception).
    struct Held {
        int old = -1, fd = -1;
        std::string temp;
        ~Held() {
            if (fd >= 0) ::close(fd);
            if (!temp.empty()) ::unlink(temp.c_str());
            if (old >= 0) ::close(old);
        }
    } held;
    if (exists) {
        // A file the user may not write is not replaced behind their back.
        held.old = ::open(target.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (held.old < 0) return failure(errno);
        if (::fstat(held.old, &st) != 0 || !S_ISREG(st.st_mode))
            return {Status::not_regular, 0, {}};
    }
    const int old = held.old;
    const int fd = held.fd = create_unnamed(folder, held.temp);
    const std::string &temp = held.temp;
    if (fd < 0) return failure(errno);
    if (exists) {
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
            int ignored = ::fchown(fd, static_cast<uid_t>(-1), st.st_gid); // a group of ours
            (void)ignored;
        }
        ::fchmod(fd, st.st_mode & 0777);
    }

    FileOutput out(fd);
    bool written = writer(out);
    if (written && ::fsync(fd) != 0) out.fail(errno);
    if (!written || out.error()) {
        return out.error() ? failure(out.error()) : Result{Status::cancelled, 0, {}};
    }

    Result r;
    if (exists && st.st_nlink > 1) {
        r = rewrite_in_place(fd, old, target);
    } else {
        SignalsHeld signals_held;
        if (!exists || !may_replace) {
            // A new name: taken only while free.
            if (give_name(fd, temp, target) != 0)
                r = errno == EEXIST ? Result{Status::taken, EEXIST, {}} : failure(errno);
        } else {
            // Over the old file at once: the whole new file under a fresh
            // name of its own first, then renamed over the old one.
            Contents c;
            std::string name;
            if (!contents_of(fd, c)) {
                r = failure(errno);
            } else {
                name = give_own_name(fd, temp,
                                     folder + "/" + own_prefix(base_of(target)) + "new-" + tag(c));
                if (name.empty()) r = failure(errno);
            }
            if (r.ok() && ::rename(name.c_str(), target.c_str()) != 0) {
                r = failure(errno);
                ::unlink(name.c_str());
            }
        }
        if (r.ok()) sync_folder(folder);
    }
    return r;
}

Result write_bytes(const std::string &path, bool may_replace, const void *bytes, size_t n) {
    return write_file(path, may_replace, [&](Output &out) { return out.write(bytes, n); });
}

std::string describe(const Result &r) {
    switch (r.status) {
    case Status::ok: return "written";
    case Status::not_regular: return "not a regular file";
    case Status::taken: return "the name is taken";
    case Status::read_only: return r.error ? std::strerror(r.error) : "read-only";
    case Status::no_space: return "the disk is full";
    case Status::cancelled: return "stopped";
    case Status::failed: return r.error ? std::strerror(r.error) : "write failed";
    case Status::cut_off: return "cut off; the old contents are kept in " + r.kept;
    }
    return "";
}

std::vector<std::string> recover(const std::string &path) {
    std::vector<std::string> said;
    std::string target = follow_links(path);
    std::string folder = folder_of(target), base = base_of(target);
    std::string prefix = own_prefix(base);
    std::vector<std::string> names;
    if (DIR *d = ::opendir(folder.c_str())) {
        while (dirent *e = ::readdir(d))
            if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0)
                names.emplace_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        OwnName own;
        if (!parse_own_name(name, prefix, own)) continue;
        std::string own_path = folder + "/" + name;
        struct stat st;
        // Only a regular file is ever opened (a device could act on an open).
        if (::lstat(own_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        int fd = ::open(own_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        Contents held;
        // Ours only when it holds what its name says, whole.
        bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && contents_of(fd, held) &&
                    held == own.held;
        if (!ours) {
            ::close(fd);
            continue;
        }
        if (own.kind == "new") {
            // A whole new file that never took its name: the old one is
            // whole under it, and a newer write or this start supersedes it.
            ::close(fd);
            ::unlink(own_path.c_str());
            continue;
        }
        int t = ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)
                    ? ::open(target.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
                    : -1;
        Contents now;
        bool readable =
            t >= 0 && ::fstat(t, &st) == 0 && S_ISREG(st.st_mode) && contents_of(t, now);
        if (readable && (now == own.held || now == own.other)) {
            // The rewrite never began, or it ended: the copy is not needed.
            ::unlink(own_path.c_str());
        } else if (readable && copy_over(fd, t, own.held.length) == 0) {
            ::unlink(own_path.c_str());
            said.push_back(base + " was cut off by a save; its old contents are back");
        } else {
            said.push_back(base + " is cut off; its old contents are in " + name);
        }
        if (t >= 0) ::close(t);
        ::close(fd);
    }
    if (!said.empty()) sync_folder(folder);
    return said;
}

std::vector<std::string> recover_folder(const std::string &folder) {
    std::set<std::string> bases;
    if (DIR *d = ::opendir(folder.c_str())) {
        while (dirent *e = ::readdir(d)) {
            const char *mark = e->d_name[0] == '.' ? std::strstr(e->d_name + 1, own_mark) : nullptr;
            if (mark && mark > e->d_name + 1)
                bases.emplace(e->d_name + 1, static_cast<size_t>(mark - e->d_name - 1));
        }
        ::closedir(d);
    }
    std::vector<std::string> said;
    for (const std::string &base : bases) {
        // Only a file with no link of its own: a symlink's target is its own.
        std::string path = folder + "/" + base;
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) continue;
        for (std::string &line : recover(path)) said.push_back(std::move(line));
    }
    return said;
}

int create_unnamed_here() {
#ifdef __EMSCRIPTEN__
    errno = EOPNOTSUPP;
    return -1;
#else
    return ::open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#endif
}

bool name_unnamed(int fd, const char *name) {
    return link_fd(fd, name) == 0;
}

} // namespace pc::safe
