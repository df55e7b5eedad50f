// A resident mouse driver with the interrupt 0x33 function set the program
// uses: positions in pixels of the 640 x 200 virtual screen (8 per text
// cell), two buttons, a visibility count, limits that clamp what is
// reported, sensitivity, press data, the display page and the cursor shapes.
#pragma once

#include <cstdint>

namespace pc {

struct Regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    const void *es_dx = nullptr; // far pointer argument (function 9)
};

// int86(0x33, ...). Without a driver the registers come back unchanged.
void int33(Regs &r);

namespace mouse_driver {

// Host side.
void set_present(bool present);
bool present();
// The pointer as the host sees it, in pixels (may lie outside the limits),
// and the buttons held (bit 0 left, bit 1 right). A button pressed while
// the pointer is outside the limits is not reported until it is released,
// so a click beside the confined area does nothing.
void host_input(int x, int y, unsigned buttons);
// True once the program has read the position (function 3) since the last
// host_input. A host that has several reports at once hands them over one
// at a time, each after the last was read, so a polling program sees every
// cell of a fast drag.
bool report_taken();

// What a display needs: the reported position, whether the cursor shows
// (visibility count 0), and the text cursor's masks.
int x();
int y();
unsigned buttons();
bool cursor_visible();
int visibility();
uint16_t text_screen_mask();
uint16_t text_cursor_mask();
int sensitivity_horizontal();
int sensitivity_vertical();
int sensitivity_threshold();
int display_page();

void reset(); // power-on: present, pointer at the centre, nothing pressed

} // namespace mouse_driver
} // namespace pc
