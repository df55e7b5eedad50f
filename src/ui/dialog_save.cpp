/*
 * Copies a fixed rectangle of text video memory to a buffer and back, characters and attributes
 * alike. save_dialog_area allocates the buffer and restore_dialog_area frees it, so the two calls
 * go in pairs around whatever draws there. video_mem must already point at the screen.
 */
#include "ui/dialog_save.hpp"

#include "pc/conio.hpp"
#include "pc/dos.hpp"
#include "playback/player.hpp"
#include "ui/screen.hpp"

#include <cstring>

namespace ui {

namespace {
// The copy fills only 18 * 112 = 2016 of these bytes. The error text below spells the number out,
// so change both together.
constexpr uint32_t request_bytes = 2240;
constexpr int area_rows = 18, area_row_bytes = 112;
static_assert(area_rows * area_row_bytes == dialog_area_bytes);
constexpr int32_t area_origin = (4 - 1) * 160 + (14 - 1) * 2; // byte 506
} // namespace

// Screen rows are 160 bytes apart but lie end to end in the buffer: row 1 goes from screen byte
// 666 to buffer byte 112.
void copy_dialog_area(uint8_t *into) {
    for (int row = 0; row < area_rows; ++row)
        std::memcpy(into + row * area_row_bytes, video_mem + area_origin + row * 160,
                    area_row_bytes);
}

void put_back_dialog_area(const uint8_t *from) {
    for (int row = 0; row < area_rows; ++row)
        std::memcpy(video_mem + area_origin + row * 160, from + row * area_row_bytes,
                    area_row_bytes);
}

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
    copy_dialog_area(saved);
    return saved;
}

// The buffer is freed here, so the pointer must not be used or restored again.
void restore_dialog_area(uint8_t *saved) {
    put_back_dialog_area(saved);
    pc::dos::farfree(saved);
}

} // namespace ui
