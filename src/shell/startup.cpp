#include "shell/startup.hpp"

#include "editor/command_loop.hpp"
#include "editor/history.hpp"
#include "editor/key_entry.hpp"
#include "editor/playhead.hpp"
#include "editor/screen.hpp"
#include "files/load.hpp"
#include "files/rescue.hpp"
#include "files/song_file.hpp"
#include "intro/logo.hpp"
#include "intro/opener.hpp"
#include "mouse/mouse1.hpp"
#include "pc/conio.hpp"
#include "pc/dos.hpp"
#include "pc/memory.hpp"
#include "pc/safe_write.hpp"
#include "playback/clock.hpp"
#include "playback/note_stream.hpp"
#include "playback/player.hpp"
#include "song/grid.hpp"
#include "song/pitch.hpp"
#include "ui/keys.hpp"
#include "ui/screen.hpp"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace shell {

using namespace pc::conio;
using mouse::hide_mouse;
using song::screen_mem;
using ui::win_info;

namespace {
// The start-up song's name: up to 12 characters and a terminator.
char start_name[13];
// How long a notice of the host's stands on the message line.
constexpr unsigned start_notice_ms = 1500;

// What the start found of a save cut off by a crash and put right.
std::vector<std::string> recovered;
// How long that stands on the message line (unless a key takes it down).
constexpr unsigned recovered_notice_ms = 4000;

// A save that a crash cut off, in the current folder or the folder of the
// song to load, is put right before any song is read.
void recover_cut_off_saves(int argc, char **argv) {
    recovered = pc::safe::recover_folder(".");
    if (argc < 2) return;
    std::string name = argv[1];
    if (name.find('.', pc::dos::name_part(argv[1])) == std::string::npos) name += ".ZMB";
    for (std::string &line : pc::safe::recover(pc::dos::host_path(name.c_str())))
        recovered.push_back(std::move(line));
}

} // namespace

void set_start_notice(const char *text) {
    editor::post_notice(text, start_notice_ms);
}

void default_setup() {
    using namespace song;
    files::set_shape(files::default_settings);
    view_octave = static_cast<int16_t>(top_row / 12 + scale_low);
    view_col = 0;
    bar_number = 0;
    std::strcpy(file_name, "NEW");
}

namespace {
// Returns true when the song named on the command line was loaded.
bool start_up_song(const char *argument) {
    size_t length = std::strlen(argument);
    bool needs_extension = std::strchr(argument, '.') == nullptr;
    if (length + (needs_extension ? 4 : 0) > 12) {
        // Neither the name buffer nor the song's name can hold it.
        textcolor(LIGHTBLUE);
        cprintf("The file name %s is too long (12 characters at most)\r\n", argument);
        cprintf("Resuming with default setup\r\n");
        cprintf("Press any key");
        ui::get_char();
        return false;
    }
    std::snprintf(start_name, sizeof start_name, "%s%s", argument, needs_extension ? ".ZMB" : "");
    pc::dos::File *f = pc::dos::fopen(start_name, "rb");
    if (!f) {
        textcolor(LIGHTBLUE);
        cprintf("An error occured loading %s\r\n", argument);
        cprintf("Resuming with default setup\r\n");
        cprintf("Press any key");
        // One key, taken whole: an arrow or function key leaves nothing
        // behind for the editor to take as a command.
        ui::get_char();
        return false;
    }
    pc::dos::fclose(f);
    return files::file_set_up(start_name) == 0;
}
} // namespace

void init_text() {
    window(1, 1, 80, 25);
    gettextinfo(&win_info);
    uint16_t segment = win_info.mode >= 1 && win_info.mode <= 6 ? pc::mem::colour_text_segment
                       : win_info.mode == 7                     ? pc::mem::mono_text_segment
                                                                : pc::mem::graphics_segment;
    ui::video_mem = pc::mem::far_ptr(segment, 0);
}

void get_mus_mem() {
    screen_mem = static_cast<uint8_t *>(pc::dos::farmalloc(song::grid_bytes));
    if (!screen_mem) {
        clrscr();
        cprintf("Can Not alloocate enough memory.\r\n");
        cprintf("300,000 Bytes requested, %lu available... Exiting\r\n",
                static_cast<unsigned long>(pc::dos::farcoreleft()));
        pc::dos::exit(1);
    }
    for (int32_t i = 0; i < song::grid_bytes; i += 2) {
        screen_mem[i] = song::empty_char;
        screen_mem[i + 1] = song::empty_attr;
    }
}

void get_file_mem() {
    playback::file_mem = static_cast<uint8_t *>(pc::dos::farmalloc(playback::file_mem_bytes));
    if (!playback::file_mem) {
        clrscr();
        cprintf("Can Not alloocate enough memory.\r\n");
        pc::dos::exit(1);
    }
}

void handler() {
    gotoxy(16, 21);
    cprintf("A Hardware error has occured !");
    delay(2000);
    gotoxy(16, 21);
    cprintf("EXITING !!!%24s", "");
    delay(1500);
    gotoxy(16, 21);
    cprintf("%23s", "");
    pc::dos::exit(1);
}

void terminate(int status) {
    files::rescue_song();
    pc::dos::exit(status);
}

const char *exit_message() {
    return files::rescue_message();
}

void exit_fn1() {
    playback::restore_clock();
    // The player may have stopped with a tone on (an alert still sounding).
    nosound();
    textcolor(LIGHTGRAY);
    textbackground(BLACK);
    window(1, 1, 80, 25);
    _setcursortype(_NORMALCURSOR);
    gettextinfo(&win_info);
    pc::dos::farfree(screen_mem);
    pc::dos::farfree(playback::file_mem);
    hide_mouse();
    clrscr();
}

void zimbral_main(int argc, char **argv) {
    init_text();

    int present = 0, buttons = 0;
    mouse::mouse_reset(&present, &buttons);
    mouse::mouse_set_win(120, 624, 40, 152);
    if (present == 0) {
        clrscr();
        cprintf(" Mouse driver not found exiting....\r\n");
        pc::dos::exit(1);
    }

    editor::set_screen_pointers();

    clrscr();
    textcolor(LIGHTBLUE);
    get_mus_mem();
    get_file_mem();

    playback::install_new_clock(playback::play_song);
    pc::dos::harderr(handler);
    pc::dos::atexit(exit_fn1);

    clrscr();
    if (intro::presentation) {
        intro::opener();
        intro::logo();
    }
    clrscr();

    recover_cut_off_saves(argc, argv);
    bool loaded = argc >= 2 && start_up_song(argv[1]);
    if (!loaded) default_setup();

    song::set_bars();
    if (!loaded) files::remember_kept_song(); // the new song counts as unchanged
    mouse::mouse_sensitive(30, 30, 30);
    _setcursortype(_NOCURSOR);
    editor::snd_screen();
    if (!recovered.empty()) {
        // Said first; the host's notice, if any, follows when it goes.
        std::string text;
        for (const std::string &line : recovered) text += (text.empty() ? "" : "; ") + line;
        recovered.clear();
        editor::say_notice(text.c_str(), recovered_notice_ms);
    } else {
        editor::show_notice();
    }
    editor::get_input();
    pc::dos::exit(0);
}

int run_zimbral(int argc, char **argv, std::string &failure) {
    try {
        zimbral_main(argc, argv);
    } catch (const pc::dos::ProgramExit &e) {
        return e.status;
    } catch (const std::exception &e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown failure";
    }
    return 1;
}

void reset_program() {
    song::reset_state();
    playback::reset_clock_state();
    playback::reset_player_state();
    playback::file_mem = nullptr;
    ui::reset_screen_state();
    files::reset_rescue_state();
    editor::reset_playhead();
    editor::reset_notice();
    editor::history::reset();
    editor::key_entry::reset();
    std::memset(start_name, 0, sizeof start_name);
    recovered.clear();
}

} // namespace shell
