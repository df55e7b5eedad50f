// DOS services: the far heap, files in the current directory, directory
// searches, the exit-handler list and program exit, the critical-error hook
// and the program's standard output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pc::dos {

// ---- Program exit -------------------------------------------------------
// exit() runs the exit handlers, newest first, then ends the program by
// throwing ProgramExit, which the host catches at the program's entry.
struct ProgramExit {
    int status;
};
using exit_handler = void (*)();
int atexit(exit_handler handler); // 0 on success, non-zero when the list is full
[[noreturn]] void exit(int status);

// ---- Far heap -----------------------------------------------------------
// A fixed pool, as DOS had below 640 KB. farcoreleft() is the largest block
// that farmalloc could still give.
constexpr uint32_t default_heap_bytes = 450000;
void set_heap_size(uint32_t bytes); // host side, before the program starts
void *farmalloc(uint32_t bytes);    // nullptr when it cannot be had
void farfree(void *block);
uint32_t farcoreleft();

// ---- Critical errors ----------------------------------------------------
// The program's hook for "abort, retry, fail" errors (interrupt 0x24).
using critical_handler = void (*)();
void harderr(critical_handler handler);
// A hardware error happened: runs the hook if one is installed (it does not
// return); otherwise nothing.
void critical_error();

// ---- Files --------------------------------------------------------------
// Names are DOS names: '\' separates folders, and a name that does not exist
// as spelled is looked up case-insensitively in its folder, since DOS names
// never had case. Modes are fopen's; without 'b' a file is read in text
// mode (CR LF reads as LF, Ctrl-Z ends the text).
struct File;
File *fopen(const char *name, const char *mode);
int fclose(File *f);
size_t fread(void *buffer, size_t size, size_t count, File *f);
// Non-zero once a read on the file has failed (not at its end).
int ferror(File *f);
int fseek(File *f, long offset, int whence);
long ftell(File *f);
long filelength(File *f);
// True when anything at all has that name (a file, a folder, a FIFO...).
bool exists(const char *name);
// Files are read here and written only through the safe write
// (pc/safe_write.hpp): fopen and open_regular refuse a mode that writes.
// Opens the Linux path for reading ("rb"), but only a regular file, and
// without ever blocking in the open (a FIFO, a device or a folder is
// refused at once, errno EINVAL).
std::FILE *open_regular(const std::string &path, const char *mode);
// Where the last part of a path begins: only that part is a DOS name
// (upper-cased, matched case-insensitively); folders are taken as typed.
size_t name_part(const char *path);
// The Linux path a DOS name stands for (the existing spelling if there is
// one, else the name with '/' for '\').
std::string host_path(const char *name);

// ---- The program's own files ----------------------------------------------
// DOS tells a program where it was started from, and the program keeps its
// own files beside itself. The host names the folders that may hold them, in
// the order to look in; an empty list means the folder of the running
// executable alone (the default).
void set_program_dirs(const std::vector<std::string> &dirs);
const std::vector<std::string> &program_dirs();
// The name to open the program's own file `name` by: in the first of those
// folders that holds it, else in the first folder.
std::string program_file(const char *name);

// ---- Directory search ---------------------------------------------------
// findfirst/findnext over normal files matching a pattern with * and ?,
// case-insensitively. Names longer than 12 characters do not fit a DOS name
// and are not reported.
constexpr int FA_NORMAL = 0;
struct ffblk {
    char ff_name[13];
    uint32_t ff_fsize;
    // search state
    std::string dir, pattern;
    std::vector<std::string> matches;
    long position;
};
int findfirst(const char *pattern, ffblk *block, int attributes); // 0 found, -1 none
int findnext(ffblk *block);

// ---- Standard output ------------------------------------------------------
// The program's stdout: the console's teletype unless redirected to a
// stream by the host.
void set_stdout(std::FILE *stream); // nullptr: the console
void stdout_putc(char c);

// Power-on state: empty heap of the set size (default if never set), no
// handlers, no open files left behind.
void reset();

} // namespace pc::dos
