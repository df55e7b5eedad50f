// The parts of the PC's real-mode address space that the program reaches
// through far pointers: the BIOS data area (segment 0x40) and the video
// memory segments 0xA000, 0xB000 and 0xB800. Each segment is backed by a
// full 64 KB, so any 16-bit offset stays inside memory we own.
#pragma once

#include <cstdint>

namespace pc::mem {

constexpr uint16_t bios_segment = 0x0040;
constexpr uint16_t graphics_segment = 0xA000;
constexpr uint16_t mono_text_segment = 0xB000;
constexpr uint16_t colour_text_segment = 0xB800;

// MK_FP for the segments above; any other segment gives nullptr.
uint8_t *far_ptr(uint16_t segment, uint16_t offset);

// Power-on state: every segment zeroed.
void reset();

} // namespace pc::mem
