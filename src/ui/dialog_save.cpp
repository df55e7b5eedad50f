#include "ui/dialog_save.hpp"

#include "pc/conio.hpp"
#include "pc/dos.hpp"
#include "playback/player.hpp"
#include "ui/screen.hpp"

#include <cstring>

namespace ui {

namespace {
constexpr uint32_t request_bytes = 2240;
constexpr int area_rows = 18, area_row_bytes = 112;
constexpr int32_t area_origin = (4 - 1) * 160 + (14 - 1) * 2; // byte 506
} // namespace

uint8_t *save_dialog_area() {
    auto *saved = static_cast<uint8_t *>(pc::dos::farmalloc(request_bytes));
    if (!saved) {
        using namespace pc::conio;
        clrscr();
        playback::alert_user();
        cprintf("Memory allocation error. 2240 bytes reqested\r\n");
        cprintf("%lu avalible. exiting\r\n", static_cast<unsigned long>(pc::dos::farcoreleft()));
        pc::dos::exit(1);
    }
    for (int row = 0; row < area_rows; ++row)
        std::memcpy(saved + row * area_row_bytes, video_mem + area_origin + row * 160,
                    area_row_bytes);
    return saved;
}

void restore_dialog_area(uint8_t *saved) {
    for (int row = 0; row < area_rows; ++row)
        std::memcpy(video_mem + area_origin + row * 160, saved + row * area_row_bytes,
                    area_row_bytes);
    pc::dos::farfree(saved);
}

} // namespace ui
