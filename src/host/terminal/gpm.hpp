// The mouse on the Linux console, which only the gpm daemon has: its events
// turned into the same mouse reports the terminal's mouse sequences give
// (driver pixels, 8 per cell, and the buttons held after each event).
#pragma once

#include "host/terminal/input.hpp"

#include <gpm.h>

#include <memory>
#include <string>
#include <vector>

namespace host {

// A connection to gpm; a test puts one of its own in its place.
class GpmConnection {
  public:
    virtual ~GpmConnection() = default;
    // Readable while events wait; -1 once the connection is gone.
    virtual int fd() const = 0;
    // Reads the next event (it blocks when none waits): 1 when one was read,
    // 0 or less when the connection is gone.
    virtual int next(Gpm_Event &event) = 0;
};

// Connects to gpm for the console the program runs on, asking for every
// move, drag, press and release and leaving none to gpm's own selection.
// Null, with the reason in `error`, when there is no gpm to talk to.
std::unique_ptr<GpmConnection> open_gpm(std::string &error);

class GpmDecoder {
  public:
    // Appends the mouse report an event makes, if it makes one: the middle
    // button and the wheel are not reported, as on the terminal.
    void decode(const Gpm_Event &event, std::vector<InputEvent> &out);

  private:
    unsigned buttons_ = 0;
};

} // namespace host
