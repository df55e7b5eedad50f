// The console-data VGA font, baked into the page when it is built.
#pragma once

#include "host/window/font.hpp"

namespace host::web {
extern const Font baked_font;
}
