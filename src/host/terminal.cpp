/*
 * Runs the shell over a host that only tells time and sleeps, and turns either way out, a return
 * or a thrown ProgramExit, into an exit status.
 */
#include "host/terminal.hpp"

#include "host/tick_thread.hpp"
#include "host/sound.hpp"
#include "pc/dos.hpp"
#include "pc/host.hpp"
#include "pc/machine.hpp"
#include "pc/mouse_driver.hpp"
#include "shell/startup.hpp"

#include <chrono>
#include <thread>

namespace host {
namespace {
// Until the terminal display lands: a host with a wall clock and no input.
class PlainHost final : public pc::Host {
  public:
    uint64_t now_ns() override { return steady_now_ns(); }
    // Sleeps in 1 ms steps, so it can overrun until_ns; a time already past returns at once.
    void wait(uint64_t until_ns, bool) override {
        while (steady_now_ns() < until_ns) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void poll() override {}
};
} // namespace

int terminal_main(int argc, char **argv, SoundMode mode) {
    PlainHost plain;
    pc::set_host(&plain);
    pc::power_on(pc::ns_to_clocks(plain.now_ns()));
    pc::mouse_driver::set_present(false);
    auto sound = open_sound(mode, steady_now_ns);
    int status = 0;
    try {
        shell::zimbral_main(argc, argv);
    } catch (const pc::dos::ProgramExit &e) {
        status = e.status;
    }
    sound.reset();
    // plain lives in this stack frame, so the pointer to it is withdrawn before returning.
    pc::set_host(nullptr);
    return status;
}

} // namespace host
