#include "intro/logo.hpp"

#include "pc/conio.hpp"
#include "ui/screen.hpp"

namespace intro {

using namespace pc::conio;

namespace {
constexpr uint16_t X = 219; // full block
constexpr uint16_t o = 0;   // dark: a blank in the background colour
} // namespace

// clang-format off
const uint16_t logo_cells[140] = {
    // Z       I
    X, X, X, o, X, X, X,
    o, o, X, o, o, X, o,
    o, X, o, o, o, X, o,
    X, o, o, o, o, X, o,
    X, X, X, o, X, X, X,
    // M             B          R          A          L
    X, o, o, o, X, o, X, X, o, o, X, X, o, o, o, X, o, o, X, o, o,
    X, X, o, X, X, o, X, o, X, o, X, o, X, o, X, o, X, o, X, o, o,
    X, o, X, o, X, o, X, X, o, o, X, X, o, o, X, X, X, o, X, o, o,
    X, o, o, o, X, o, X, o, X, o, X, o, X, o, X, o, X, o, X, o, o,
    X, o, o, o, X, o, X, X, o, o, X, o, X, o, X, o, X, o, X, X, X,
};
// clang-format on

const int logo_path[17][2] = {{5, 2},   {15, 5},  {25, 8}, {35, 11}, {45, 14}, {35, 14},
                              {25, 14}, {15, 14}, {5, 14}, {15, 11}, {25, 8},  {35, 5},
                              {45, 2},  {35, 2},  {25, 2}, {15, 2},  {5, 2}};

namespace {
// Both blocks at (x, y) in the attribute of win_info: block A on rows y to
// y + 4, block B to its right and below, on rows y + 5 to y + 9.
void draw_banner(int x, int y) {
    for (int row = 0; row < 5; ++row) {
        ui::out_x = x;
        ui::out_y = y + row;
        for (int cell = 0; cell < 7; ++cell)
            ui::char_out(static_cast<unsigned char>(logo_cells[row * 7 + cell] & 0xFF));
    }
    for (int row = 0; row < 5; ++row) {
        ui::out_x = x + 7;
        ui::out_y = y + 5 + row;
        for (int cell = 0; cell < 21; ++cell)
            ui::char_out(static_cast<unsigned char>(logo_cells[35 + row * 21 + cell] & 0xFF));
    }
}
} // namespace

void logo() {
    clrscr();
    _setcursortype(_NOCURSOR);
    textcolor(RED);
    gotoxy(12, 1);
    cprintf(" Welcome to Ortolan Toneworks Consortium Present's:");
    gotoxy(31, 25);
    cprintf("Any Key to Continue");

    int step = 0;
    while (!kbhit()) {
        textcolor(LIGHTBLUE);
        gettextinfo(&ui::win_info);
        const int x = logo_path[step][0], y = logo_path[step][1];
        draw_banner(x, y);
        if (kbhit()) break; // the banner stays
        textcolor(BLACK);
        gettextinfo(&ui::win_info);
        delay(250);
        draw_banner(x, y); // black on black: hidden
        step = (step + 1) % 17;
    }
    getch();
}

} // namespace intro
