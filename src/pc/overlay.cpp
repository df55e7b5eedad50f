/*
 * Keeps one painter pointer per layer in a static table and runs the non-null ones in enum order
 * over the caller's cells.
 */
#include "pc/overlay.hpp"

#include <cstring>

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

unsigned paint(uint16_t *cells) {
    constexpr int cell_count = 80 * 25;
    unsigned drawn = 0;
    for (int layer = 0; layer < static_cast<int>(Layer::count); ++layer) {
        Painter p = painters[layer];
        if (!p) continue;
        // Taken afresh for each installed layer, so a bit means that this painter changed
        // something; key_cursor alone gives 2.
        uint16_t before[cell_count];
        std::memcpy(before, cells, sizeof before);
        p(cells);
        if (std::memcmp(before, cells, sizeof before) != 0) drawn |= 1u << layer;
    }
    return drawn;
}

void reset() {
    for (Painter &p : painters) p = nullptr;
}

} // namespace pc::overlay
