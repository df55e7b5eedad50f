#include "host/terminal/gpm.hpp"

#include "host/quiet_stderr.hpp"

#include <algorithm>

namespace host {
namespace {
// As on the terminal: cells beyond this are far outside the screen anyway.
constexpr int max_cell = 4096;

class GpmDaemon final : public GpmConnection {
  public:
    ~GpmDaemon() override {
        if (open_) Gpm_Close();
    }
    int fd() const override { return open_ ? gpm_fd : -1; }
    int next(Gpm_Event &event) override {
        if (!open_) return 0;
        int r = Gpm_GetEvent(&event);
        if (r <= 0) {
            // The daemon went away (it closes its side when it stops), or
            // the connection broke: the library has let go of it, or we do.
            if (gpm_fd >= 0) Gpm_Close();
            open_ = false;
        }
        return r;
    }

  private:
    bool open_ = true;
};
} // namespace

std::unique_ptr<GpmConnection> open_gpm(std::string &error) {
    Gpm_Connect connect{};
    connect.eventMask = GPM_MOVE | GPM_DRAG | GPM_DOWN | GPM_UP;
    connect.defaultMask = 0;
    connect.minMod = 0;
    connect.maxMod = static_cast<unsigned short>(~0u);
    int fd;
    {
        QuietStderr quiet;
        fd = Gpm_Open(&connect, 0);
    }
    if (fd == -2) {
        // The library's own way for xterms, which the terminal's reports serve.
        Gpm_Close();
        error = "gpm takes this for an xterm, not the Linux console";
        return nullptr;
    }
    if (fd < 0) {
        error = "the Linux console has a mouse only through gpm, and there is no gpm to "
                "connect to (apt install gpm)";
        return nullptr;
    }
    return std::make_unique<GpmDaemon>();
}

void GpmDecoder::decode(const Gpm_Event &event, std::vector<InputEvent> &out) {
    unsigned named =
        ((event.buttons & GPM_B_LEFT) ? 1u : 0u) | ((event.buttons & GPM_B_RIGHT) ? 2u : 0u);
    switch (event.type & (GPM_MOVE | GPM_DRAG | GPM_DOWN | GPM_UP)) {
    case GPM_DOWN:
        if (!named) return; // the middle button, or the wheel
        buttons_ |= named;
        break;
    case GPM_UP:
        // An up names the buttons that went up; where the middle one goes
        // up the terminal says so too.
        buttons_ &= ~named;
        break;
    case GPM_DRAG:
        // A drag names the buttons held: a press we never saw still counts.
        buttons_ = named;
        break;
    case GPM_MOVE:
        if ((event.wdx || event.wdy) && !event.dx && !event.dy) return; // the wheel alone
        buttons_ = 0;
        break;
    default: return;
    }
    int column = std::clamp<int>(event.x, 1, max_cell), row = std::clamp<int>(event.y, 1, max_cell);
    out.push_back(InputEvent::make_mouse((column - 1) * 8, (row - 1) * 8, buttons_));
}

} // namespace host
