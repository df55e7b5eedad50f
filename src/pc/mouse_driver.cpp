/*
 * Emulates the interrupt 0x33 mouse driver on one shared, unlocked State. The host pushes absolute
 * positions and buttons in through host_input, which turns button changes into press and release
 * records. The program reads them, and sets limits and cursor, through int33, which picks a
 * function by AX and answers in the registers. Positions are stored raw and clamped to the limits
 * when read or recorded.
 */
#include "pc/mouse_driver.hpp"

#include <algorithm>
#include <cstring>

namespace pc {
namespace mouse_driver {
namespace {
struct PressData {
    uint16_t count = 0;
    int x = 0, y = 0;
};

struct State {
    bool present = true;
    int raw_x = 320, raw_y = 100; // where the host's pointer is
    unsigned raw_buttons = 0;
    unsigned masked = 0; // pressed outside the limits: not reported until released
    int x_min = 0, x_max = 639, y_min = 0, y_max = 199;
    // The cursor shows only at 0. Each hide subtracts one, so two hides need two shows.
    int visible = -1;
    int sens_h = 50, sens_v = 50, threshold = 50;
    int page = 0;
    uint16_t screen_mask = 0x77FF, cursor_mask = 0x7700;
    PressData presses[2], releases[2];
    uint16_t graphics_masks[32] = {};
    // Whether function 3 has read the latest host_input; true at the start because nothing is
    // waiting.
    bool taken = true;
    int hot_x = 0, hot_y = 0;
};
State s;

int clamp_x(int x) {
    // The raw position is untouched: at raw 500, limits of 40 to 300 report 300, and widening them
    // again brings back 500.
    return std::clamp(x, s.x_min, s.x_max);
}
int clamp_y(int y) {
    return std::clamp(y, s.y_min, s.y_max);
}
unsigned reported_buttons() {
    return s.raw_buttons & ~s.masked & 3;
}

void driver_reset() {
    // Presence and the pointer belong to the host, so they outlive the program's reset; limits,
    // counters, masks and cursor return to their defaults.
    bool present = s.present;
    int rx = s.raw_x, ry = s.raw_y;
    unsigned rb = s.raw_buttons;
    s = State{};
    s.present = present;
    s.raw_x = rx;
    s.raw_y = ry;
    s.raw_buttons = rb;
    s.masked = rb; // held through a reset: not a new press
}
} // namespace

void set_present(bool present) {
    s.present = present;
}
bool present() {
    return s.present;
}

void host_input(int x, int y, unsigned buttons) {
    s.raw_x = x;
    s.raw_y = y;
    bool inside = x >= s.x_min && x <= s.x_max && y >= s.y_min && y <= s.y_max;
    for (int b = 0; b < 2; ++b) {
        unsigned bit = 1u << b;
        bool was = s.raw_buttons & bit, now = buttons & bit;
        if (!was && now) {
            if (!inside) {
                // The press is hidden until its release, even if the pointer moves inside
                // meanwhile.
                s.masked |= bit;
            } else {
                ++s.presses[b].count;
                s.presses[b].x = clamp_x(x);
                s.presses[b].y = clamp_y(y);
            }
        } else if (was && !now) {
            // The release of a hidden press is not counted either, so the program sees no release
            // without its press.
            if (!(s.masked & bit)) {
                ++s.releases[b].count;
                s.releases[b].x = clamp_x(x);
                s.releases[b].y = clamp_y(y);
            }
            s.masked &= ~bit;
        }
    }
    // Updated after the loop, which compares the new buttons with these old ones.
    s.raw_buttons = buttons & 3;
    s.taken = false;
}

bool report_taken() {
    // Without a driver int33 returns early and could never set the flag, so the report counts as
    // taken.
    return s.taken || !s.present;
}

int x() {
    return clamp_x(s.raw_x);
}
int y() {
    return clamp_y(s.raw_y);
}
unsigned buttons() {
    return reported_buttons();
}
bool cursor_visible() {
    return s.present && s.visible == 0;
}
int visibility() {
    return s.visible;
}
uint16_t text_screen_mask() {
    return s.screen_mask;
}
uint16_t text_cursor_mask() {
    return s.cursor_mask;
}
int sensitivity_horizontal() {
    return s.sens_h;
}
int sensitivity_vertical() {
    return s.sens_v;
}
int sensitivity_threshold() {
    return s.threshold;
}
int display_page() {
    return s.page;
}

void reset() {
    // Unlike driver_reset, this also forgets the host's pointer and makes the driver present
    // again.
    s = State{};
}

} // namespace mouse_driver

using namespace mouse_driver;

void int33(Regs &r) {
    if (!s.present) return;
    switch (r.ax) {
    case 0x00: // reset and status
        driver_reset();
        r.ax = 0xFFFF;
        r.bx = 2;
        break;
    case 0x01: // show cursor
        // Stops at 0, so extra shows do not store up against a later hide.
        if (s.visible < 0) ++s.visible;
        break;
    case 0x02: // hide cursor
        --s.visible;
        break;
    case 0x03: // position and buttons
        r.bx = static_cast<uint16_t>(reported_buttons());
        r.cx = static_cast<uint16_t>(x());
        r.dx = static_cast<uint16_t>(y());
        s.taken = true;
        break;
    case 0x04: // set position: the host's pointer is absolute, so it only
               // moves until the host reports it again
        s.raw_x = static_cast<int16_t>(r.cx);
        // Read as signed, so 0xFFFF is -1; clamping waits until the position is read.
        s.raw_y = static_cast<int16_t>(r.dx);
        break;
    case 0x05:   // button press data
    case 0x06: { // button release data
        // BX 0 is the left button; any other value selects the right.
        int b = r.bx == 0 ? 0 : 1;
        PressData &p = r.ax == 5 ? s.presses[b] : s.releases[b];
        r.ax = static_cast<uint16_t>(reported_buttons());
        r.bx = p.count;
        r.cx = static_cast<uint16_t>(p.x);
        r.dx = static_cast<uint16_t>(p.y);
        // Reading clears the count but keeps the position, so a second call gives 0 with the same
        // coordinates.
        p.count = 0;
        break;
    }
    case 0x07: // horizontal limits
        // The limits may come in either order: 600 and 40 give 40 to 600. As x_min never exceeds
        // x_max, std::clamp's precondition holds.
        s.x_min = std::min<int16_t>(r.cx, r.dx);
        s.x_max = std::max<int16_t>(r.cx, r.dx);
        break;
    case 0x08: // vertical limits
        s.y_min = std::min<int16_t>(r.cx, r.dx);
        s.y_max = std::max<int16_t>(r.cx, r.dx);
        break;
    case 0x09: // graphics cursor shape
        s.hot_x = static_cast<int16_t>(r.bx);
        s.hot_y = static_cast<int16_t>(r.cx);
        if (r.es_dx) std::memcpy(s.graphics_masks, r.es_dx, sizeof s.graphics_masks);
        break;
    case 0x0A: // text cursor: software cursor masks
        // Other values of BX leave the masks as they are.
        if (r.bx == 0) {
            s.screen_mask = r.cx;
            s.cursor_mask = r.dx;
        }
        break;
    case 0x1A: // set sensitivity
        s.sens_h = r.bx;
        s.sens_v = r.cx;
        s.threshold = r.dx;
        break;
    case 0x1B: // get sensitivity
        r.bx = static_cast<uint16_t>(s.sens_h);
        r.cx = static_cast<uint16_t>(s.sens_v);
        r.dx = static_cast<uint16_t>(s.threshold);
        break;
    case 0x1D: s.page = r.bx; break; // set display page
    case 0x1E: r.bx = static_cast<uint16_t>(s.page); break;
    case 0x24: // driver version 8.20, PS/2 mouse
        r.bx = 0x0820;
        r.cx = 0x0400;
        break;
    default: break;
    }
}

} // namespace pc
