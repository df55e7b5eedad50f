// The VGA's 8 x 16 text font, taken at run time from the Linux console font
// that Debian's console-data installs, and arranged in code page 437 order
// through the font's Unicode table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct Font {
    static constexpr int width = 8, height = 16;
    // Row r of character c: bit 7 is the leftmost pixel.
    std::array<std::array<uint8_t, height>, 256> glyphs{};
};

// Where console-data puts the font, and the package that has it.
inline constexpr const char *console_font_path = "/usr/share/consolefonts/default8x16.psf.gz";
inline constexpr const char *console_font_package = "console-data";

// The font from a PSF file (version 1 or 2, gzip-compressed or not) that is
// 8 pixels wide and 16 high and has a Unicode table holding every CP437
// character. Null, with the reason in `error`, when it cannot be had.
std::optional<Font> load_psf_font(const std::string &path, std::string &error);

// The same from the file's (uncompressed) bytes.
std::optional<Font> parse_psf_font(const std::vector<uint8_t> &bytes, std::string &error);

} // namespace host
