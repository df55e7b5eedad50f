// Libraries that talk on standard error while they look for their devices
// (ALSA lists every card it cannot find, gpm guesses the screen's size): the
// program says once, itself, what came of it, so their chatter is kept off
// the terminal meanwhile.
#pragma once

#include <fcntl.h>
#include <unistd.h>

namespace host {

class QuietStderr {
  public:
    QuietStderr() {
        saved_ = dup(STDERR_FILENO);
        int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
        if (null >= 0) close(null);
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    QuietStderr(const QuietStderr &) = delete;
    QuietStderr &operator=(const QuietStderr &) = delete;

  private:
    int saved_ = -1;
};

} // namespace host
