#include "files/name_dialog.hpp"

#include "editor/screen.hpp"
#include "files/song_file.hpp"
#include "pc/conio.hpp"
#include "pc/dos.hpp"
#include "playback/player.hpp"
#include "ui/keys.hpp"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace files {

using namespace pc::conio;

namespace {
constexpr unsigned error_ms = 1500;

// Characters DOS never allowed in a file name; * ? [ ] would also make the
// existence check a pattern.
bool usable_name(const char *name) {
    return std::strpbrk(name, "\"*+,;<=>?[]|") == nullptr;
}
} // namespace

int name_field_width() {
    return 79 - wherex();
}

const char *disk_failure(const char *name, WriteStatus status) {
    static char text[64];
    if (status == WriteStatus::cut_off)
        std::snprintf(text, sizeof text, "%s cut off; the old one is kept beside it returning",
                      name + pc::dos::name_part(name));
    else
        std::snprintf(text, sizeof text, "Disk full, %s is as it was returning",
                      name + pc::dos::name_part(name));
    return text;
}

void say_failure(const char *message, int blank_count, void (*leave)(int blank_count)) {
    gotoxy(16, 21);
    playback::alert_user();
    cprintf("%s", message);
    delay(error_ms);
    leave(blank_count);
}

TypedName take_file_name(const char *typed, const char *extension, size_t longest_without_dot,
                         void (*leave)(int blank_count)) {
    TypedName t;
    // A song's name (and a DOS name) holds 12 characters: a longer name is
    // refused, never cut into the name of some other file.
    size_t length = std::strlen(typed);
    // Only the last part of a path is a name: the dots of ".." are no
    // extension.
    bool has_dot = std::strchr(typed + pc::dos::name_part(typed), '.') != nullptr;
    if (length > (has_dot ? name_chars : longest_without_dot)) {
        // The blanks reach column 79, over the echo of a long name too.
        say_failure("File name too long (12 characters at most) returning", 64, leave);
        return t;
    }
    std::snprintf(t.name, sizeof t.name, "%s%s", typed, has_dot ? "" : extension);
    for (size_t i = pc::dos::name_part(t.name); t.name[i]; ++i)
        t.name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(t.name[i])));
    std::snprintf(t.unable, sizeof t.unable, "Unable to open file %s returning", t.name);
    if (!usable_name(t.name)) {
        say_failure(t.unable, 46, leave);
        return t;
    }

    pc::dos::ffblk found;
    if (pc::dos::findfirst(t.name, &found, pc::dos::FA_NORMAL) == 0) {
        editor::message_blanks(28);
        gotoxy(16, 21);
        playback::alert_user();
        cprintf("File already exists, overwrite? (Y or N) ");
        int key = ui::get_char();
        if (key != 'Y' && key != 'y') {
            leave(48);
            return t;
        }
        _setcursortype(_NOCURSOR);
        editor::message_blanks(51);
    }
    t.ok = true;
    return t;
}

} // namespace files
