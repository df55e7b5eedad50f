#include "pc/overlay.hpp"

namespace pc::overlay {

namespace {
Painter painters[static_cast<int>(Layer::count)] = {};
}

void set(Layer layer, Painter painter) {
    painters[static_cast<int>(layer)] = painter;
}

bool installed(Layer layer) {
    return painters[static_cast<int>(layer)] != nullptr;
}

void paint(uint16_t *cells) {
    for (Painter p : painters)
        if (p) p(cells);
}

void reset() {
    for (Painter &p : painters) p = nullptr;
}

} // namespace pc::overlay
