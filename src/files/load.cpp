#include "files/load.hpp"

#include "editor/screen.hpp"
#include "files/chooser.hpp"
#include "files/rescue.hpp"
#include "files/song_file.hpp"
#include "pc/conio.hpp"
#include "pc/dos.hpp"
#include "playback/note_stream.hpp"
#include "playback/player.hpp"
#include "song/grid.hpp"
#include "song/pitch.hpp"
#include "ui/keys.hpp"
#include "ui/screen.hpp"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace files {

using namespace pc::conio;
using pc::dos::File;

namespace {

// The stream and the four end pairs behind it fit in file_mem.
constexpr int32_t max_stream_pairs = playback::file_mem_bytes / 4 - end_pairs;

bool read_word(File *f, int16_t *value) {
    uint8_t b[2];
    if (pc::dos::fread(b, 1, 2, f) != 2) return false;
    *value = static_cast<int16_t>(b[0] | b[1] << 8);
    return true;
}

// Tells the user and waits for a key.
void refuse(const char *message) {
    gotoxy(5, 21);
    playback::alert_user();
    cprintf("%s", message);
    ui::get_char();
}

void not_a_song_file() {
    refuse("Not a OTC sound file  Press a key !");
}

void rebuild_grid(const Settings &s) {
    using namespace song;
    view_col = 0;
    bar_number = 0;
    set_shape(s);
    view_octave = static_cast<int16_t>(scale_mode == 0 ? top_row / 12 + scale_low : 0);
    clear_mus_mem();
}

} // namespace

int16_t file_set_up(const char *name) {
    if (!name) {
        name = get_file();
        if (!name) return 0;
    }
    size_t length = std::strlen(name);
    bool has_dot = std::strchr(name, '.') != nullptr;
    if (length + (has_dot ? 0 : 4) > name_chars) {
        // The song's name holds 12 characters; a cut name would be some
        // other file's.
        refuse("File name too long for a song  Press a key !");
        return 1;
    }
    std::snprintf(song::file_name, sizeof song::file_name, "%s%s", name, has_dot ? "" : ".ZMB");
    // DOS gave every name in capitals; a name found on Linux in mixed case
    // is shown the same way, its extension included (the file opens
    // whatever its case).
    for (size_t i = pc::dos::name_part(song::file_name); i < name_chars && song::file_name[i]; ++i)
        song::file_name[i] =
            static_cast<char>(std::toupper(static_cast<unsigned char>(song::file_name[i])));

    File *f = pc::dos::fopen(song::file_name, "rb");
    if (!f) return 1;
    if (pc::dos::fseek(f, 0, SEEK_SET) != 0) {
        pc::dos::fclose(f);
        return 1;
    }
    char head[signature_bytes];
    if (pc::dos::fread(head, 1, signature_bytes, f) != signature_bytes ||
        std::memcmp(head, signature, signature_bytes) != 0) {
        not_a_song_file();
        pc::dos::fclose(f);
        return 1;
    }

    // A field the file ends before keeps its value.
    Settings s{song::scale_mode, song::scale_low, song::scale_high, song::scale_step, song::speed};
    for (int16_t *field : {&s.scale_mode, &s.scale_low, &s.scale_high, &s.scale_step, &s.speed})
        if (!read_word(f, field)) break;
    uint8_t bytes[4];
    bool have_song_bytes = pc::dos::fread(bytes, 1, 4, f) == 4;
    if (!settings_fit(s)) {
        // No grid can be built from them: as good as no song file.
        not_a_song_file();
        pc::dos::fclose(f);
        return 1;
    }
    if (have_song_bytes)
        song::song_bytes = static_cast<int32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                                                static_cast<uint32_t>(bytes[3]) << 24);

    // The player may still be sounding an alert from the buffer.
    playback::play_state = playback::stop_requested;
    uint8_t *stream = playback::file_mem;
    int32_t pairs = 0;
    while (pairs < max_stream_pairs && pc::dos::fread(stream + 4 * pairs, 1, 4, f) == 4) ++pairs;
    for (int i = 0; i < end_pairs; ++i) {
        playback::set_stream_word(stream, 2 * (pairs + i), playback::end_freq);
        playback::set_stream_word(stream, 2 * (pairs + i) + 1, 0);
    }
    pc::dos::fclose(f);

    rebuild_grid(s);
    format_mem();

    // The labels of the old scale go; the caller's redraw writes the new.
    for (ui::out_y = editor::grid_top; ui::out_y <= editor::grid_bottom; ++ui::out_y) {
        ui::out_x = 2;
        gotoxy(ui::out_x, ui::out_y);
        cprintf("%11s", "");
    }
    remember_kept_song();
    return 0;
}

void format_mem() {
    using namespace song;
    int32_t d = cell_ticks(speed);
    int32_t cells = row_bytes / 2;
    int32_t at = 0; // every pitch row's write position, as a cell number
    const uint8_t *stream = playback::file_mem;
    for (int32_t i = 0; i < playback::file_mem_bytes / 4 && at < cells; ++i) {
        int16_t freq = playback::stream_word(stream, 2 * i);
        int16_t duration = playback::stream_word(stream, 2 * i + 1);
        if (freq == playback::end_freq) break;
        int32_t n = duration / d;
        if (n <= 0) continue;
        int row = 0;
        if (freq != 0) // a rest, whatever pitch the rows have
            for (int r = 1; r <= grid_rows - 2 && !row; ++r)
                if (row_freq[r - 1] == freq) row = r;
        // Cells past the row's end are dropped.
        if (n > cells - at) n = cells - at;
        if (row) {
            uint8_t *cell = screen_mem + row * row_bytes + 2 * at;
            for (int32_t k = 0; k < n; ++k) {
                cell[2 * k] = note_char;
                cell[2 * k + 1] = note_attr;
            }
        }
        at += n;
    }
}

} // namespace files
