/*
 * Asks for one of four formats and a file name, compiles the grid and writes the result. A WAV
 * goes its own way: the song is packed as song file bytes for render_wav, which writes into the
 * open output and reports through show_progress, where the user can stop it. The other formats are
 * built whole in memory first, so a song that an exporter refuses never reaches the disk write.
 * Unlike a save, an export leaves song::file_name and the kept song alone.
 */
#include "files/write.hpp"

#include "editor/screen.hpp"
#include "exchange/timeline.hpp"
#include "files/name_dialog.hpp"
#include "files/song_file.hpp"
#include "pc/conio.hpp"
#include "pc/dos.hpp"
#include "playback/compiler.hpp"
#include "playback/note_stream.hpp"
#include "playback/player.hpp"
#include "song/grid.hpp"
#include "ui/keys.hpp"
#include "ui/screen.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace files {

// While this is null, choosing WAV ends in the message "WAV failed: no render"; the other formats
// do not need it.
WavRenderer render_wav = nullptr;

using namespace pc::conio;
using ui::win_info;

namespace {

// In the order of the numbers in write_export's question: 3 picks extensions[2], which is .GRUB.
constexpr const char *extensions[] = {".WAV", ".MID", ".GRUB", ".BEEP"};

void leave(int blank_count) {
    editor::message_blanks(blank_count);
    _setcursortype(_NOCURSOR);
    gotoxy(10, 23);
    textcolor(WHITE);
    gettextinfo(&win_info);
}

void fail(const char *message, int blank_count) {
    say_failure(message, blank_count, leave);
}

// The message line while a WAV renders: how far it is, and the way out.
bool show_progress(double share) {
    gotoxy(16, 21);
    // The cast cuts off, so a share of 0.999 shows as 99% and 100% appears only at 1.
    cprintf("Writing WAV %3d%%  Esc stops%20s", static_cast<int>(share * 100), "");
    // A key waits its turn: a short pause, cut short by a key, lets one in.
    if (pc::conio::delay_for_input(10) || kbhit()) {
        int key = ui::get_char();
        // Any other key is read and dropped; left waiting, it would cut short every later pause.
        if (key == 27) return false;
    }
    return true;
}

} // namespace

void write_export() {
    gotoxy(16, 21);
    playback::alert_user();
    textcolor(YELLOW);
    gettextinfo(&win_info);
    const char *const question = " Format 1 WAV 2 MID 3 GRUB 4 BEEP : ";
    cprintf("%s", question);
    _setcursortype(_NORMALCURSOR);
    int format = ui::ret_num();
    if (format == 0) {
        leave(48);
        return;
    }
    if (format < 1 || format > 4) {
        editor::message_blanks(48);
        fail("Not a valid format number returning", 48);
        return;
    }

    editor::message_blanks(48);
    gotoxy(16, 21);
    playback::alert_user();
    cprintf(" Enter file name : ");
    const char *typed = ui::string_in(name_field_width());
    if (!typed) {
        leave(48);
        return;
    }
    // A DOS name: 8 characters, and the format's extension when it has none.
    TypedName typed_name = take_file_name(typed, extensions[format - 1], name_chars - 4, leave);
    if (!typed_name.ok) return;
    const char *name = typed_name.name;
    const char *message = typed_name.unable;

    gotoxy(16, 21);
    cprintf("Formatting and saving file");
    playback::play_state = playback::stop_requested;
    playback::format_song();
    std::vector<Pair> pairs = stream_pairs(playback::file_mem, playback::file_mem_bytes);

    const std::string path = pc::dos::host_path(name);
    pc::safe::Result r;
    // Starts as done so that for the other formats the failure branch below goes by r alone.
    WavRender wav{WavRender::done, {}};
    if (format == 1) {
        const std::vector<uint8_t> song = song_file_bytes(current_settings(), pairs);
        // The result tells write_file only whether the content is complete; why it is not stays in
        // wav for the failure branch.
        r = pc::safe::write_file(path, true, [&](pc::safe::Output &out) {
            if (!render_wav) {
                wav = {WavRender::failed, "no render"};
                return false;
            }
            wav = render_wav(song, out, show_progress);
            return wav.outcome == WavRender::done;
        });
    } else {
        exchange::Exported e = format == 2   ? exchange::export_midi(pairs, song::file_name)
                               : format == 3 ? exchange::export_grub(pairs)
                                             : exchange::export_beep(pairs);
        if (!e.ok) {
            // Why the song does not fit, in the message line's words.
            std::string why = e.error + " returning";
            // why is never empty, as " returning" has been added. The cast to unsigned char is
            // needed because toupper is undefined for negative values other than EOF.
            why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
            editor::message_blanks(26);
            fail(why.c_str(), static_cast<int>(why.size()));
            return;
        }
        r = pc::safe::write_bytes(path, true, e.bytes.data(), e.bytes.size());
    }
    if (!r.ok()) {
        editor::message_blanks(64);
        if (wav.outcome == WavRender::cancelled) {
            leave(64);
            return;
        }
        WriteStatus status = write_status(r);
        std::string text;
        // A failed render without a reason falls through to the disk's status.
        if (wav.outcome == WavRender::failed && !wav.why.empty())
            text = "WAV failed: " + wav.why;
        else if (status == WriteStatus::no_space || status == WriteStatus::cut_off)
            text = disk_failure(name, status);
        else
            text = message;
        // Keeps a long reason from the renderer within the 64 blanks that wipe it afterwards.
        if (text.size() > 63) text.resize(63);
        fail(text.c_str(), 64);
        return;
    }
    leave(47);
    editor::display_screen();
}

} // namespace files
