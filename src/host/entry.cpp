#include "host/entry.hpp"

#include "host/signals.hpp"
#include "host/tick_thread.hpp"
#include "pc/machine.hpp"
#include "pc/mouse_driver.hpp"
#include "shell/facade.hpp"

#include <cstdio>

namespace host {

namespace {
void tell(const HostHooks &hooks, const std::string &line) {
    if (hooks.tell)
        hooks.tell(line);
    else
        std::fprintf(stderr, "zimbral: %s\n", line.c_str());
}

// The host's own sound, or the one `mode` says on the host's clock.
std::unique_ptr<SoundOutput> start_sound(SoundMode mode, const HostHooks &hooks,
                                         const std::function<uint64_t()> &now_ns,
                                         SoundState &state) {
    if (hooks.sound) return hooks.sound(state.error);
#ifdef __EMSCRIPTEN__
    // A page has neither SDL's audio device nor the PC speaker device: it
    // brings its sound along.
    (void)mode;
    (void)now_ns;
    state.error = "no sound to play through";
    return nullptr;
#else
    return open_sound(mode, now_ns, &state);
#endif
}
} // namespace

int run_program(int argc, char **argv, SoundMode mode, const HostHooks &hooks) {
    std::function<uint64_t()> now_ns = hooks.now_ns ? hooks.now_ns : steady_now_ns;
    pc::power_on(pc::ns_to_clocks(now_ns()));
    // The device the user asked for, or nothing: said before the display is
    // taken. A fallback to silence is said in the program.
    SoundState sound_state;
    sound_state.say = [](const std::string &notice) { shell::set_start_notice(notice.c_str()); };
    auto sound = start_sound(mode, hooks, now_ns, sound_state);
    if (!sound) {
        tell(hooks, sound_state.error);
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
        tell(hooks, opened.error);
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
    if (!failure.empty()) tell(hooks, failure);
    if (const char *m = shell::exit_message(); m && *m) tell(hooks, m);
    return status;
}

} // namespace host
