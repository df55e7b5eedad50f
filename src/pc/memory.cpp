#include "pc/memory.hpp"

#include <cstring>

namespace pc::mem {
namespace {
constexpr uint32_t segment_size = 0x10000;
uint8_t bios_area[segment_size];
uint8_t graphics_area[segment_size];
uint8_t mono_area[segment_size];
uint8_t colour_area[segment_size];
} // namespace

uint8_t *far_ptr(uint16_t segment, uint16_t offset) {
    switch (segment) {
    case bios_segment: return bios_area + offset;
    case graphics_segment: return graphics_area + offset;
    case mono_text_segment: return mono_area + offset;
    case colour_text_segment: return colour_area + offset;
    default: return nullptr;
    }
}

void reset() {
    std::memset(bios_area, 0, sizeof bios_area);
    std::memset(graphics_area, 0, sizeof graphics_area);
    std::memset(mono_area, 0, sizeof mono_area);
    std::memset(colour_area, 0, sizeof colour_area);
}

} // namespace pc::mem
