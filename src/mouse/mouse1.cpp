/*
 * Turns mouse requests into int 33h calls: the function number goes in AX, arguments go in BX, CX
 * and DX, and answers come back in the same registers. The helper call does the register work,
 * except in set_graphix_mouse, which has a pointer to pass. Pixel positions become text cells on
 * the way back, while mouse_set_win hands its limits to the driver unconverted.
 */
#include "mouse/mouse1.hpp"

#include "pc/mouse_driver.hpp"

namespace mouse {

// Rows top to bottom; a set bit in the cursor mask is a lit pixel.
const graphix_curs curs_note = {
    {0xFFF3, 0xFFF1, 0xFFF0, 0xFFF2, 0xFFF3, 0xFFF3, 0xFFF3, 0xFFF3, 0xFFF3, 0xFC13, 0xF803, 0xF003,
     0xF007, 0xF80F, 0xFC1F, 0xFFFF},
    {0x0000, 0x0004, 0x0006, 0x0005, 0x0004, 0x0004, 0x0004, 0x0004, 0x0004, 0x0004, 0x03C4, 0x07E4,
     0x07E0, 0x03C0, 0x0000, 0x0000},
    5,
    12,
};

namespace {
pc::Regs call(uint16_t function, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    pc::Regs r;
    r.ax = function;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    pc::int33(r);
    return r;
}
} // namespace

void mouse_reset(int *status, int *buttons) {
    pc::Regs r = call(0);
    *status = static_cast<int16_t>(r.ax);
    *buttons = static_cast<int16_t>(r.bx);
}

void show_mouse() {
    call(1);
}
void hide_mouse() {
    call(2);
}

// BX carries one bit per button, bit 0 left and bit 1 right. Pixel 639, 199 comes back as column
// 79, row 25.
void mouse_status(int *left_button, int *right_button, int *column, int *row) {
    pc::Regs r = call(3);
    *left_button = r.bx & 1;
    *right_button = (r.bx >> 1) & 1;
    *column = static_cast<int16_t>(r.cx) / 8;
    *row = static_cast<int16_t>(r.dx) / 8 + 1;
}

void mouse_set_win(int x_min, int x_max, int y_min, int y_max) {
    call(7, 0, static_cast<uint16_t>(x_min), static_cast<uint16_t>(x_max));
    call(8, 0, static_cast<uint16_t>(y_min), static_cast<uint16_t>(y_max));
}

void mouse_sensitive(int horizontal, int vertical, int threshold) {
    call(0x1A, static_cast<uint16_t>(horizontal), static_cast<uint16_t>(vertical),
         static_cast<uint16_t>(threshold));
}

void get_mouse_version(double *version, int *type, int *irq) {
    pc::Regs r = call(0x24);
    // BX holds four decimal digits, one per nibble: 0x0820 gives major 8 and minor 20, so 8.2.
    int major = (r.bx >> 12) * 10 + ((r.bx >> 8) & 15);
    int minor = ((r.bx >> 4) & 15) * 10 + (r.bx & 15);
    *version = major + minor / 100.0;
    *type = r.cx >> 8;
    *irq = r.cx & 0xFF;
}

void mouse_press(int button, int *state, int *presses, int *column, int *row) {
    pc::Regs r = call(5, static_cast<uint16_t>(button));
    *state = button == 0 ? (r.ax & 1) : ((r.ax >> 1) & 1);
    *presses = r.bx;
    *column = static_cast<int16_t>(r.cx) / 8;
    *row = static_cast<int16_t>(r.dx) / 8 + 1;
}

void setpage_mouse(int page) {
    call(0x1D, static_cast<uint16_t>(page));
}

void set_graphix_mouse(const graphix_curs *shape) {
    pc::Regs r;
    r.ax = 9;
    r.bx = static_cast<uint16_t>(shape->hot_x);
    r.cx = static_cast<uint16_t>(shape->hot_y);
    // One pointer serves for both masks: the driver reads 32 words from it, so cursor_mask must
    // stay directly behind screen_mask in the struct.
    r.es_dx = shape->screen_mask;
    pc::int33(r);
}

} // namespace mouse
