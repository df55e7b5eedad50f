#include "pc/memory.hpp"

#include <cstring>
#include <sys/mman.h>

namespace pc::mem {
namespace {
constexpr uint32_t segment_size = 0x10000;
// On whole pages of their own, so that a reset gives the pages back (they
// read as zeros again) instead of writing a quarter megabyte of zeros.
struct alignas(4096) Areas {
    uint8_t bios[segment_size];
    uint8_t graphics[segment_size];
    uint8_t mono[segment_size];
    uint8_t colour[segment_size];
};
Areas areas;
} // namespace

uint8_t *far_ptr(uint16_t segment, uint16_t offset) {
    switch (segment) {
    case bios_segment: return areas.bios + offset;
    case graphics_segment: return areas.graphics + offset;
    case mono_text_segment: return areas.mono + offset;
    case colour_text_segment: return areas.colour + offset;
    default: return nullptr;
    }
}

void reset() {
    if (madvise(&areas, sizeof areas, MADV_DONTNEED) != 0) std::memset(&areas, 0, sizeof areas);
}

} // namespace pc::mem
