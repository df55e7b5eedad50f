/*
 * Keeps the current host pointer, which is never null: it starts at, and returns to, a host whose
 * calls return at once.
 */
#include "pc/host.hpp"

namespace pc {
namespace {
class StillHost final : public Host {
  public:
    uint64_t now_ns() override { return 0; }
    void wait(uint64_t, bool) override {}
    void poll() override {}
};
StillHost still_host;
Host *current = &still_host;
} // namespace

void set_host(Host *h) {
    current = h ? h : &still_host;
}
Host &host() {
    return *current;
}

} // namespace pc
