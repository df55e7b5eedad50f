#include "files/save.hpp"

#include "editor/screen.hpp"
#include "files/rescue.hpp"
#include "files/song_file.hpp"
#include "pc/conio.hpp"
#include "pc/dos.hpp"
#include "playback/compiler.hpp"
#include "playback/player.hpp"
#include "song/grid.hpp"
#include "ui/keys.hpp"
#include "ui/screen.hpp"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace files {

using namespace pc::conio;
using ui::win_info;

namespace {

constexpr unsigned error_ms = 1500;

// Every way out: the SAVE word back in white, its hot letter A in yellow on
// blue.
void restore_key_bar() {
    gotoxy(10, 23);
    textcolor(WHITE);
    gettextinfo(&win_info);
    ui::highlight_off(49, 52);
    editor::restore_hot_letter(50, 23);
}

void leave(int blank_count) {
    editor::message_blanks(blank_count);
    _setcursortype(_NOCURSOR);
    restore_key_bar();
}

// An error on the message line for a moment, then the way out.
void fail(const char *message, int blank_count) {
    gotoxy(16, 21);
    playback::alert_user();
    cprintf("%s", message);
    delay(error_ms);
    leave(blank_count);
}

// Characters DOS never allowed in a file name; * ? [ ] would also make the
// existence check a pattern.
bool usable_name(const char *name) {
    return std::strpbrk(name, "\"*+,;<=>?[]|") == nullptr;
}

} // namespace

void save_file() {
    gotoxy(10, 23);
    ui::highlight_on(49, 52);

    gotoxy(16, 21);
    playback::alert_user();
    textcolor(YELLOW);
    gettextinfo(&win_info);
    cprintf(" Enter file name : ");
    _setcursortype(_NORMALCURSOR);
    const char *typed = ui::string_in();
    if (!typed) {
        leave(48);
        return;
    }

    // The name buffer holds 13 characters and a terminator, but a song's
    // name (and a DOS name) holds 12: a longer name is refused, never cut
    // into the name of some other file.
    size_t length = std::strlen(typed);
    bool has_dot = std::strchr(typed, '.') != nullptr;
    if (length + (has_dot ? 0 : 4) > name_chars) {
        // The blanks reach column 79, over the echo of a long name too.
        fail("File name too long (12 characters at most) returning", 64);
        return;
    }
    char name[14];
    std::snprintf(name, sizeof name, "%s%s", typed, has_dot ? "" : ".ZMB");
    for (size_t i = pc::dos::name_part(name); i < length; ++i)
        name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));

    char message[64];
    std::snprintf(message, sizeof message, "Unable to open file %s returning", name);
    if (!usable_name(name)) {
        fail(message, 46);
        return;
    }

    pc::dos::ffblk found;
    if (pc::dos::findfirst(name, &found, pc::dos::FA_NORMAL) == 0) {
        editor::message_blanks(28);
        gotoxy(16, 21);
        playback::alert_user();
        cprintf("File already exists, overwrite? (Y or N) ");
        int key = ui::get_char();
        if (key != 'Y' && key != 'y') {
            leave(48);
            return;
        }
        _setcursortype(_NOCURSOR);
        editor::message_blanks(51);
    }

    gotoxy(16, 21);
    cprintf("Formatting and saving file");
    // The alert may still be sounding from the stream buffer.
    playback::play_state = playback::stop_requested;
    playback::format_song();

    WriteResult r = write_song_file(name, true);
    switch (r.status) {
    case WriteStatus::ok: break;
    case WriteStatus::cannot_create:
    case WriteStatus::taken:
    case WriteStatus::cannot_replace: fail(message, 46); return;
    case WriteStatus::header: fail("Erorr in writing header to file returning", 45); return;
    case WriteStatus::settings:
        std::snprintf(message, sizeof message, "Erorr in writing %i to file returning",
                      r.settings_written);
        fail(message, 45);
        return;
    case WriteStatus::stream: fail("Error in writing notes to file returning", 45); return;
    }

    std::snprintf(song::file_name, sizeof song::file_name, "%.12s", name);
    remember_kept_song();
    leave(47);
    editor::set_screen_pointers();
    editor::display_screen();
}

} // namespace files
