#include "host/sound.hpp"

#include "host/tick_thread.hpp"

namespace host {
namespace {
// Until the audio device lands: ticks on a thread, no sound.
class SilentOutput final : public SoundOutput {
  public:
    explicit SilentOutput(std::function<uint64_t()> now_ns) : ticks_(std::move(now_ns)) {
        ticks_.start();
    }
    void silence() override {}

  private:
    TickThread ticks_;
};
} // namespace

std::unique_ptr<SoundOutput> open_sound(SoundMode, std::function<uint64_t()> now_ns) {
    return std::make_unique<SilentOutput>(std::move(now_ns));
}

} // namespace host
