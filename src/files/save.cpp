/*
 * Takes a file name on the message line, stops the player, compiles the grid into the note stream
 * and hands that to write_song_file, then words the outcome by its status. The ways out short of
 * success go through leave, which blanks the message and restores the key bar. Only a completed
 * write changes song::file_name and marks the song as kept.
 */
#include "files/save.hpp"

#include "editor/screen.hpp"
#include "files/name_dialog.hpp"
#include "files/rescue.hpp"
#include "files/song_file.hpp"
#include "pc/conio.hpp"
#include "pc/dos.hpp"
#include "playback/compiler.hpp"
#include "playback/player.hpp"
#include "song/grid.hpp"
#include "ui/keys.hpp"
#include "ui/screen.hpp"

#include <cstdio>
#include <cstring>

namespace files {

using namespace pc::conio;
using ui::win_info;

namespace {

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

void fail(const char *message, int blank_count) {
    say_failure(message, blank_count, leave);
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
    const char *typed = ui::string_in(name_field_width());
    if (!typed) {
        leave(48);
        return;
    }

    // The stem gets 12 - 4 = 8 characters; with .ZMB added, the name fits the twelve copied into
    // song::file_name below.
    TypedName typed_name = take_file_name(typed, ".ZMB", name_chars - 4, leave);
    if (!typed_name.ok) return;
    const char *name = typed_name.name;
    // This buffer lives in typed_name and is used again below for the text about the settings.
    char *message = typed_name.unable;

    gotoxy(16, 21);
    cprintf("Formatting and saving file");
    // The alert may still be sounding from the stream buffer.
    playback::play_state = playback::stop_requested;
    // write_song_file takes its pairs from file_mem, so the compile has to come first.
    playback::format_song();

    WriteResult r = write_song_file(name, true);
    switch (r.status) {
    case WriteStatus::ok: break;
    case WriteStatus::cannot_create:
    case WriteStatus::not_regular:
    case WriteStatus::taken: fail(message, 46); return;
    case WriteStatus::no_space:
    case WriteStatus::cut_off: fail(disk_failure(name, r.status), 64); return;
    case WriteStatus::header: fail("Erorr in writing header to file returning", 45); return;
    case WriteStatus::settings:
        std::snprintf(message, sizeof typed_name.unable, "Erorr in writing %i to file returning",
                      r.settings_written);
        fail(message, 45);
        return;
    case WriteStatus::stream: fail("Error in writing notes to file returning", 45); return;
    }

    std::snprintf(song::file_name, sizeof song::file_name, "%.12s", name);
    // Reached only with WriteStatus::ok. Any earlier, a failed write would make song_changed()
    // take the song for a kept one.
    remember_kept_song();
    leave(47);
    editor::set_screen_pointers();
    editor::display_screen();
}

} // namespace files
