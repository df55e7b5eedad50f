/*
 * Runs the two conversions in memory from end to end: read the input up to a limit, convert it,
 * then hand the finished bytes to one replacing write. The write comes last in both directions, so
 * a bad option, an unreadable input or a song that does not fit returns 1 before the output path
 * is touched. Export also works out how much of the stream is playable and converts just that part
 * when the rest would have sounded. Errors and the note about a shortened song go to standard
 * error, and the import summary goes to standard output.
 */
#include "exchange/command_line.hpp"

#include "exchange/cut.hpp"
#include "exchange/line_import.hpp"
#include "exchange/midi_import.hpp"
#include "exchange/timeline.hpp"
#include "pc/dos.hpp"
#include "pc/safe_write.hpp"
#include "playback/note_stream.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace exchange {

namespace {

// Far more than any song the grid holds, or any tune.
constexpr size_t song_limit = 64u << 20;
constexpr size_t import_limit = 64u << 20;

// Reaching `limit` is not an error: the bytes up to there are returned with true. A caller that
// must tell a file of exactly the limit from a longer one asks for one byte more and checks the
// size.
bool read_whole(const char *path, size_t limit, std::vector<uint8_t> &bytes, std::string &error) {
    std::FILE *f = pc::dos::open_regular(path, "rb"); // never blocks on a FIFO
    if (!f) {
        error = errno == EINVAL ? "not a regular file" : std::strerror(errno);
        return false;
    }
    // In pieces, so that a small file takes little memory.
    bytes.clear();
    uint8_t piece[65536];
    while (bytes.size() < limit) {
        size_t n = std::fread(piece, 1, std::min(sizeof piece, limit - bytes.size()), f);
        if (n == 0) break;
        bytes.insert(bytes.end(), piece, piece + n);
    }
    bool failed = std::ferror(f);
    // Saved before fclose, which may set errno itself.
    int e = errno;
    std::fclose(f);
    if (failed) {
        error = std::strerror(e);
        return false;
    }
    return true;
}

std::string last_part(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// The dot is looked for after the last slash, so "v1.2/tune" becomes "v1.2/tune.ZMB" while
// "tune.mid" stays as it is.
std::string song_path(const std::string &name) {
    return last_part(name).find('.') == std::string::npos ? name + ".ZMB" : name;
}

bool write_replacing(const std::string &path, const std::string &bytes, std::string &error) {
    pc::safe::Result r = pc::safe::write_bytes(path, true, bytes.data(), bytes.size());
    if (!r.ok()) error = pc::safe::describe(r);
    return r.ok();
}

bool is_export_format(const std::string &format) {
    return format == "grub" || format == "beep" || format == "midi";
}

int export_main(const std::string &format, const char *song_name, const char *out_path) {
    std::string path = song_path(song_name), error;
    std::vector<uint8_t> bytes;
    // The whole song file; the exports play as much of it as the player's
    // buffer holds.
    if (!read_whole(path.c_str(), song_limit, bytes, error)) {
        std::fprintf(stderr, "zimbral: cannot read %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    files::Settings settings;
    std::vector<files::Pair> pairs;
    if (!files::read_song_bytes(bytes, settings, pairs)) {
        std::fprintf(stderr, "zimbral: %s is not a song file\n", path.c_str());
        return 1;
    }
    // The subtraction below is unsigned and would wrap on fewer than header_bytes bytes, so both
    // lines must stay behind the read_song_bytes check.
    const uint8_t *stream = bytes.data() + files::header_bytes;
    size_t stream_bytes = bytes.size() - files::header_bytes;
    size_t playable = playable_bytes(stream_bytes);
    std::string kept = kept_text(stream, stream_bytes, playable);
    // An empty text means the cut loses no sounding time, and the pairs already read are used
    // whole.
    if (!kept.empty()) pairs = playback::stream_pairs(stream, playable);
    std::string name = last_part(path);
    // The cast to unsigned char matters: toupper is undefined for negative char values.
    for (char &c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Any format other than grub and beep ends up as MIDI here, so names must have passed
    // is_export_format first.
    Exported e = format == "grub"   ? export_grub(pairs)
                 : format == "beep" ? export_beep(pairs)
                                    : export_midi(pairs, name);
    if (!e.ok) {
        std::fprintf(stderr, "zimbral: %s does not fit %s: %s; nothing written\n", path.c_str(),
                     format.c_str(), e.error.c_str());
        return 1;
    }
    if (!write_replacing(out_path, e.bytes, error)) {
        std::fprintf(stderr, "zimbral: cannot write %s: %s\n", out_path, error.c_str());
        return 1;
    }
    // Said once the file is written; a shortened export still counts as success.
    if (!kept.empty())
        std::fprintf(stderr, "zimbral: %s is longer than the player's buffer: %s\n", path.c_str(),
                     kept.c_str());
    return 0;
}

int import_main(const std::vector<std::string> &args) {
    std::vector<std::string> names;
    // Stays 0 when no --speed is given; with several, the last one counts.
    int speed = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--speed" || args[i].rfind("--speed=", 0) == 0) {
            // A trailing --speed gives an empty value, which the check below refuses. In the
            // joined form the value starts at index 8, just past "--speed=".
            std::string v =
                args[i] == "--speed" ? (i + 1 < args.size() ? args[++i] : "") : args[i].substr(8);
            char *end = nullptr;
            long n = std::strtol(v.c_str(), &end, 10);
            // *end catches trailing text such as "12x", and a number too big for long comes back
            // clamped, so it fails the range test too.
            if (v.empty() || *end || n < 1 || n > 250) {
                std::fprintf(stderr, "zimbral: --speed takes 1 to 250 cells a second\n");
                return 1;
            }
            speed = static_cast<int>(n);
        } else {
            names.push_back(args[i]);
        }
    }
    if (names.size() != 2) {
        std::fprintf(
            stderr,
            "zimbral: --import needs a MIDI file, GRUB tune or beep command, and a song file\n");
        return 1;
    }
    const std::string &in = names[0];
    std::string out = song_path(names[1]), error;
    // Measured with the extension already added: "lullabies" becomes 13 characters and is refused.
    if (last_part(out).size() > files::name_chars) {
        std::fprintf(stderr,
                     "zimbral: %s: a song file's name holds 12 characters at most (8, a dot "
                     "and 3)\n",
                     out.c_str());
        return 1;
    }
    std::vector<uint8_t> bytes;
    // One byte past the limit, so that the size check below can see a file that is too large.
    if (!read_whole(in.c_str(), import_limit + 1, bytes, error)) {
        std::fprintf(stderr, "zimbral: cannot read %s: %s\n", in.c_str(), error.c_str());
        return 1;
    }
    if (bytes.size() > import_limit) {
        std::fprintf(stderr, "zimbral: %s is larger than a file this program imports\n",
                     in.c_str());
        return 1;
    }
    // A MIDI file says so in its first bytes; a text is a GRUB tune or a
    // beep command.
    Imported r = is_tune_text(bytes) ? import_line(bytes, speed) : import_midi(bytes, speed);
    if (!r.ok) {
        std::fprintf(stderr, "zimbral: %s %s; nothing written\n", in.c_str(), r.error.c_str());
        return 1;
    }
    if (!write_replacing(out, std::string(r.song.begin(), r.song.end()), error)) {
        std::fprintf(stderr, "zimbral: cannot write %s: %s\n", out.c_str(), error.c_str());
        return 1;
    }
    // The first change is the headline, so a successful import must supply at least one; the
    // others follow indented.
    std::printf("%s -> %s: %s\n", in.c_str(), out.c_str(), r.changes[0].c_str());
    for (size_t i = 1; i < r.changes.size(); ++i) std::printf("  %s\n", r.changes[i].c_str());
    return 0;
}

} // namespace exchange
