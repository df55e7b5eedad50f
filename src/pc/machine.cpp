/*
 * Resets the devices one by one on the calling thread; dos::reset() comes last and can throw
 * std::bad_alloc, at which point the others have already been reset.
 */
#include "pc/machine.hpp"

#include "pc/conio.hpp"
#include "pc/cpu.hpp"
#include "pc/dos.hpp"
#include "pc/interrupts.hpp"
#include "pc/keyboard.hpp"
#include "pc/memory.hpp"
#include "pc/mouse_driver.hpp"
#include "pc/overlay.hpp"
#include "pc/pit.hpp"
#include "pc/speaker.hpp"
#include "pc/video.hpp"

namespace pc {
void power_on(uint64_t now_clocks) {
    cpu::reset();
    mem::reset();
    video::reset();
    overlay::reset();
    conio::reset();
    keyboard::reset();
    mouse_driver::reset();
    reset_interrupts();
    pit::reset(now_clocks);
    speaker::reset();
    dos::reset();
}
} // namespace pc
