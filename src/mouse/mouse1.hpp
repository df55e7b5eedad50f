// MOUSE1: the program's door to the mouse driver. Positions come back as
// text cells: the column counted from 0 (pixel x / 8), the row from 1
// (pixel y / 8 + 1).
#pragma once

#include <cstdint>

namespace mouse {

struct graphix_curs {
    uint16_t screen_mask[16];
    uint16_t cursor_mask[16];
    int hot_x;
    int hot_y;
};
extern const graphix_curs curs_note; // an eighth note, hot spot in its head

void mouse_reset(int *status, int *buttons);
void show_mouse();
void hide_mouse();
void mouse_status(int *left_button, int *right_button, int *column, int *row);
void mouse_set_win(int x_min, int x_max, int y_min, int y_max);
void mouse_sensitive(int horizontal, int vertical, int threshold);
void get_mouse_version(double *version, int *type, int *irq);
void mouse_press(int button, int *state, int *presses, int *column, int *row);
void setpage_mouse(int page);
void set_graphix_mouse(const graphix_curs *shape);

} // namespace mouse
