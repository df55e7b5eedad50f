#include "host/sound/sound.hpp"

#include "host/sound/audio_on_demand.hpp"
#include "host/sound/pcspkr.hpp"
#include "host/tick_thread.hpp"

#include <cstdio>
#include <string>

namespace host {
namespace {
// Nothing hears the ticks' timing closely here: a hundred batches a second
// while a song plays, and none at all while the player is idle.
constexpr uint64_t silent_period_ns = 10000000;

// No sound: the ticks on a steady-clock thread, nothing listening.
class SilentOutput final : public SoundOutput {
  public:
    explicit SilentOutput(std::function<uint64_t()> now_ns)
        : ticks_(std::move(now_ns), silent_period_ns, player_unheard) {
        ticks_.start();
    }
    void silence() override {}

  private:
    TickThread ticks_;
};
// Said on the editor's message line, which has 63 columns.
constexpr const char *no_audio_notice = "No audio device: running without sound";
} // namespace

std::unique_ptr<SoundOutput> open_sound(SoundMode mode, std::function<uint64_t()> now_ns,
                                        SoundState *state) {
    std::string error;
    switch (mode) {
    case SoundMode::automatic: {
        std::function<void(const std::string &)> say;
        if (!state)
            say = [](const std::string &why) {
                std::fprintf(stderr, "zimbral: no audio device (%s); running without sound\n",
                             why.c_str());
            };
        else if (state->say)
            say = [to = state->say](const std::string &) { to(no_audio_notice); };
        return open_audio_on_demand(std::move(now_ns), std::move(say));
    }
    case SoundMode::pcspkr:
        if (auto out = open_pcspkr(pcspkr_device, now_ns, error)) return out;
        if (state) {
            state->error = error;
            return nullptr;
        }
        std::fprintf(stderr, "zimbral: %s\nzimbral: running without sound\n", error.c_str());
        break;
    case SoundMode::none: break;
    }
    return std::make_unique<SilentOutput>(std::move(now_ns));
}

} // namespace host
