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

WavRenderer render_wav = nullptr;

using namespace pc::conio;
using ui::win_info;

namespace {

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

struct Wav {
    std::vector<uint8_t> song;
};

WriteResult render_into(pc_file *, const char *temp, void *context) {
    const Wav &w = *static_cast<const Wav *>(context);
    bool ok = render_wav && render_wav(w.song, pc::dos::host_path(temp));
    return {ok ? WriteStatus::ok : WriteStatus::stream, 0};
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
    const char *typed = ui::string_in();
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

    WriteResult r{WriteStatus::ok, 0};
    if (format == 1) {
        Wav w{song_file_bytes(current_settings(), pairs)};
        r = write_through_temporary(name, true, render_into, &w);
    } else {
        exchange::Exported e = format == 2   ? exchange::export_midi(pairs, song::file_name)
                               : format == 3 ? exchange::export_grub(pairs)
                                             : exchange::export_beep(pairs);
        if (!e.ok) {
            // Why the song does not fit, in the message line's words.
            std::string why = e.error + " returning";
            why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
            editor::message_blanks(26);
            fail(why.c_str(), static_cast<int>(why.size()));
            return;
        }
        r = write_whole_file(name, std::vector<uint8_t>(e.bytes.begin(), e.bytes.end()), true);
    }
    if (r.status != WriteStatus::ok) {
        editor::message_blanks(26);
        fail(message, 46);
        return;
    }
    leave(47);
    editor::display_screen();
}

} // namespace files
