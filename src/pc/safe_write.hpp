// The one way every file the program writes goes to the disk.
//
// The new contents are written whole into a file without a name in the
// folder of the file they replace (a symlink is followed to its target),
// flushed to the disk, and only then take the name: a failure or a kill at
// any moment leaves the old file as it was and nothing partial under any
// name. Only a regular file or a new name is ever opened: a folder, a FIFO
// or a device is refused without being opened, so nothing ever blocks. The
// old file's mode (less its set-user-id and set-group-id bits, dropped on
// purpose: a file this program wrote is not the program someone allowed to
// run as another user) and, where allowed, its owner go to the new one.
//
// A file with other hard links is rewritten in place, so that every link
// sees the new contents: its new length is reserved first, so that a full
// disk is found before anything changes, and a whole copy of the old
// contents is kept beside it under a name of the program's own until the
// new bytes are on the disk. A rewrite cut off by a crash is found by
// `recover` at the next write of that file or the next start, which puts
// the old contents back.
//
// The program's own names (".NAME.zimbral-...") are taken only when free,
// never replace a file, and carry the length and checksum of what they
// hold: a file of such a name is taken for the program's own leftover only
// when its contents match, so a user's file is never removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pc::safe {

enum class Status {
    ok,
    not_regular, // a folder, FIFO, device or socket has the name
    taken,       // the name exists and may not be replaced
    read_only,   // the file or its folder may not be written
    no_space,    // the disk is full; nothing changed
    failed,      // the writer or the disk failed; nothing changed
    cancelled,   // the writer gave up; nothing written
    cut_off      // a rewrite in place failed and the old contents could not
                 // be put back: they are kept beside the file, in `kept`
};

struct Result {
    Status status = Status::ok;
    int error = 0;    // errno of the failure, where there was one
    std::string kept; // cut_off: the name the old contents are kept under
    bool ok() const { return status == Status::ok; }
};

// What a writer fills: the new file, while it has no name.
class Output {
  public:
    virtual ~Output() = default;
    // Appends; false once anything has failed.
    virtual bool write(const void *bytes, size_t n) = 0;
    // Writes over what is already there (a header put right at the end);
    // false where the output cannot seek.
    virtual bool write_at(uint64_t offset, const void *bytes, size_t n) = 0;
    virtual uint64_t size() const = 0;
};

// Fills the output; false when it gave up or failed (nothing is written).
using Writer = std::function<bool(Output &)>;

// Writes the file `path` (a Linux path). With `may_replace` false an
// existing name is never touched (Status::taken).
Result write_file(const std::string &path, bool may_replace, const Writer &writer);
Result write_bytes(const std::string &path, bool may_replace, const void *bytes, size_t n);

// A few words on a failure, for a message ("the disk is full").
std::string describe(const Result &r);

// The program's leftovers beside `path` from a write that did not finish:
// the old contents put back into a file whose rewrite was cut off, copies
// no longer needed removed. One line for the user about each file put back
// or still cut off (none when nothing needed saying).
std::vector<std::string> recover(const std::string &path);
// The same for every file of the folder.
std::vector<std::string> recover_folder(const std::string &folder);

// For a crash-signal handler (async-signal-safe, no allocation): a file
// without a name in the current folder, and then its name, taken only when
// free (false, errno EEXIST, when it is not).
int create_unnamed_here();
bool name_unnamed(int fd, const char *name);

} // namespace pc::safe
