#include "intro/opener.hpp"

#include "files/song_file.hpp"
#include "pc/conio.hpp"
#include "pc/dos.hpp"
#include "playback/note_stream.hpp"
#include "playback/player.hpp"

#include <cstdint>

namespace intro {

using namespace pc::conio;
using playback::play_state;

bool presentation = true;

namespace {
// The stream starts behind the header; everything after it but the file's
// last byte is read.
constexpr long stream_offset = files::header_bytes;

// How many bytes of the file to read into file_mem: never more than leaves
// room for the end pair that load_stream puts behind them.
int32_t stream_count(pc::dos::File *f) {
    long count = pc::dos::filelength(f) - (stream_offset + 1);
    if (count < 0) return 0;
    if (count > playback::file_mem_bytes - 4) return playback::file_mem_bytes - 4;
    return static_cast<int32_t>(count);
}

// Reads a demo's stream into file_mem. A demo written by the program ends
// with its own end pairs; one put behind the whole pairs read makes sure
// that any file ends where it was read, inside the buffer.
void load_stream(pc::dos::File *f, int32_t count) {
    size_t got = pc::dos::fread(playback::file_mem, 1, static_cast<size_t>(count), f);
    int32_t words = static_cast<int32_t>(got / 4) * 2;
    playback::set_stream_word(playback::file_mem, words, playback::end_freq);
    playback::set_stream_word(playback::file_mem, words + 1, 0);
}

void missing_files() {
    textcolor(LIGHTGRAY);
    textbackground(BLACK);
    clrscr();
    cprintf("You are missing files nessary to run this program\r\n");
    cprintf("DEMO1.ZMB and DEMO2.ZMB... EXITING\r\n");
    cprintf("Press any key\r\n");
    getch();
    pc::dos::exit(1);
}
} // namespace

void flag() {
    int x = wherex(), y = wherey();
    textcolor(WHITE);
    for (int i = 0; i < 10; ++i) {
        gotoxy(x, y + i);
        int stripe = i % 2 == 0 ? RED : LIGHTGRAY;
        if (i < 5) {
            textbackground(BLUE);
            cprintf("%s", i % 2 == 0 ? "* * * * * * * * * " : " * * * * * * * * *");
            textbackground(stripe);
            cprintf("%25s", "");
        } else {
            textbackground(stripe);
            cprintf("%43s", "");
        }
    }
    gotoxy(x, y + 10);
}

void opener() {
    // Both files are known to be there before either is used.
    pc::dos::File *demo1 = pc::dos::fopen(pc::dos::program_file("DEMO1.ZMB").c_str(), "rb");
    pc::dos::File *demo2 = pc::dos::fopen(pc::dos::program_file("DEMO2.ZMB").c_str(), "rb");
    if (!demo1 || !demo2) {
        pc::dos::fclose(demo1);
        pc::dos::fclose(demo2);
        missing_files();
    }
    int32_t count1 = stream_count(demo1), count2 = stream_count(demo2);
    pc::dos::fseek(demo1, stream_offset, SEEK_SET);
    pc::dos::fseek(demo2, stream_offset, SEEK_SET);
    load_stream(demo1, count1);

    _setcursortype(_NOCURSOR);
    textbackground(BLACK);
    clrscr();
    gotoxy(20, 16);
    textcolor(WHITE);
    cprintf("Almost any SOUND EDITOR can play ...");
    gotoxy(18, 1);
    flag();
    gotoxy(21, 11);
    textbackground(BLACK);
    textcolor(WHITE);
    cprintf("This Product is");
    cprintf(" MADE IN THE");
    textcolor(RED);
    cprintf(" U.");
    textcolor(WHITE);
    cprintf("S.");
    textcolor(BLUE);
    cprintf("A.");

    play_state = playback::start_requested;
    delay(4500);
    play_state = playback::stop_requested;

    // The player reads nothing more once it has seen the stop.
    load_stream(demo2, count2);
    pc::dos::fclose(demo1);
    pc::dos::fclose(demo2);
    gotoxy(20, 16);
    textcolor(WHITE);
    cprintf("BUT can THEY do THIS ?                 ");

    play_state = playback::start_requested;
    delay(7500);
    play_state = playback::stop_requested;

    textcolor(LIGHTGRAY);
    textbackground(BLACK);
    clrscr();
    // Keys pressed during the show do not reach the title screen.
    while (kbhit()) getch();
}

} // namespace intro
