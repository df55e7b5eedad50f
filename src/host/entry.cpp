#include "host/entry.hpp"

#include "host/terminal/signals.hpp"
#include "host/tick_thread.hpp"
#include "pc/machine.hpp"
#include "pc/mouse_driver.hpp"
#include "shell/facade.hpp"

#include <cstdio>

namespace host {

int run_program(int argc, char **argv, SoundMode mode, const HostHooks &hooks) {
    pc::power_on(pc::ns_to_clocks(steady_now_ns()));
    // The device the user asked for, or nothing: said before the display is
    // taken. A fallback to silence is said in the program.
    SoundState sound_state;
    sound_state.say = [](const std::string &notice) { shell::set_start_notice(notice.c_str()); };
    auto sound = open_sound(mode, steady_now_ns, &sound_state);
    if (!sound) {
        std::fprintf(stderr, "zimbral: %s\n", sound_state.error.c_str());
        return 1;
    }

    // Before the host's own libraries start (ncurses, gpm, SDL), which
    // otherwise put in handlers of their own.
    if (hooks.signals) {
        signals::install();
        signals::set_crash_keeper(shell::keep_song_at_crash);
    }
    Opened opened = hooks.open(*sound);
    if (!opened.signals || !opened.host) signals::uninstall();
    if (!opened.host) {
        sound.reset();
        std::fprintf(stderr, "zimbral: %s\n", opened.error.c_str());
        return 1;
    }
    pc::mouse_driver::set_present(opened.mouse);
    pc::set_host(opened.host);

    std::string failure;
    int status = shell::run_zimbral(argc, argv, failure);

    // The ticks stop before the host goes, and the signals are ours until
    // the display is given back.
    sound.reset();
    if (hooks.close) hooks.close();
    signals::uninstall();
    pc::set_host(nullptr);
    if (hooks.say) hooks.say();
    if (!failure.empty()) std::fprintf(stderr, "zimbral: %s\n", failure.c_str());
    if (const char *m = shell::exit_message(); m && *m) std::fprintf(stderr, "zimbral: %s\n", m);
    return status;
}

} // namespace host
