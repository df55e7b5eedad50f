// Layers shown over the text page but never written into it, the way a
// display adapter's hardware cursor is: the playhead and the keyboard-entry
// cursor. The program installs a painter per layer; a display, when it
// composes what it shows, hands each painter a copy of the page to draw on.
// Video memory itself never holds them, so whatever reads it (a dialog that
// saves the screen, the editor's own checks) sees only what was written.
#pragma once

#include <cstdint>

namespace pc::overlay {

// In drawing order: a later layer covers an earlier one. The mouse driver's
// cursor is drawn after all of them.
enum class Layer : uint8_t { playhead, key_cursor, count };

// Draws a layer on `cells`: 80 x 25 words of (attribute << 8 | character).
// Called on the program's own thread, from its waits and polls.
using Painter = void (*)(uint16_t *cells);

// Installs or (with null) removes the painter of a layer.
void set(Layer layer, Painter painter);
bool installed(Layer layer);
// Has every installed layer draw on `cells`, in order; gives the layers
// that changed a cell, bit 1 << Layer.
unsigned paint(uint16_t *cells);
// Power-on: no layers.
void reset();

} // namespace pc::overlay
