#include "host/window/font.hpp"

#include "host/terminal/cp437.hpp"

#include <cerrno>
#include <cstring>
#include <unordered_map>
#ifndef __EMSCRIPTEN__
#include <zlib.h>
#endif

namespace host {
namespace {
uint32_t le32(const std::vector<uint8_t> &b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// UTF-8 in a PSF2 table: one code point from b[at..end), or -1.
int32_t utf8_at(const std::vector<uint8_t> &b, size_t &at, size_t end) {
    uint8_t c = b[at++];
    int more = c < 0x80             ? 0
               : (c & 0xE0) == 0xC0 ? 1
               : (c & 0xF0) == 0xE0 ? 2
               : (c & 0xF8) == 0xF0 ? 3
                                    : -1;
    if (more < 0) return -1;
    int32_t cp = more == 0 ? c : c & (0x3F >> more);
    for (int i = 0; i < more; ++i) {
        if (at >= end || (b[at] & 0xC0) != 0x80) return -1;
        cp = cp << 6 | (b[at++] & 0x3F);
    }
    return cp;
}
} // namespace

std::optional<Font> parse_psf_font(const std::vector<uint8_t> &b, std::string &error) {
    size_t glyph_count = 0, glyph_bytes = 0, header = 0;
    unsigned width = 8, height = 0;
    bool psf2 = false;
    if (b.size() >= 4 && b[0] == 0x36 && b[1] == 0x04) {
        // PSF1: 256 or 512 glyphs 8 wide, a table when mode bit 1 or 2 is set.
        if (!(b[2] & 0x06)) {
            error = "the font has no Unicode table";
            return std::nullopt;
        }
        glyph_count = (b[2] & 0x01) ? 512 : 256;
        height = glyph_bytes = b[3];
        header = 4;
    } else if (b.size() >= 32 && le32(b, 0) == 0x864AB572u) {
        psf2 = true;
        header = le32(b, 8);
        if (!(le32(b, 12) & 1)) {
            error = "the font has no Unicode table";
            return std::nullopt;
        }
        glyph_count = le32(b, 16);
        glyph_bytes = le32(b, 20);
        height = le32(b, 24);
        width = le32(b, 28);
    } else {
        error = "not a PSF console font";
        return std::nullopt;
    }
    if (width != Font::width || height != Font::height || glyph_bytes != Font::height) {
        error = "the font is not 8 x 16";
        return std::nullopt;
    }
    if (header < (psf2 ? 32u : 4u) || glyph_count > 65536 ||
        b.size() < header + glyph_count * glyph_bytes) {
        error = "the font file is cut short";
        return std::nullopt;
    }
    // The table: for each glyph, the characters it shows, then a terminator.
    // Sequences (after a separator) name combinations, not single characters.
    std::unordered_map<uint32_t, size_t> glyph_for;
    size_t at = header + glyph_count * glyph_bytes;
    for (size_t g = 0; g < glyph_count && at < b.size(); ++g) {
        bool in_sequence = false;
        for (;;) {
            if (psf2) {
                if (at >= b.size()) break;
                uint8_t c = b[at];
                if (c == 0xFF) {
                    ++at;
                    break;
                }
                if (c == 0xFE) {
                    ++at;
                    in_sequence = true;
                    continue;
                }
                int32_t cp = utf8_at(b, at, b.size());
                if (cp >= 0 && !in_sequence) glyph_for.emplace(static_cast<uint32_t>(cp), g);
            } else {
                if (at + 2 > b.size()) {
                    at = b.size();
                    break;
                }
                uint16_t u = static_cast<uint16_t>(b[at] | b[at + 1] << 8);
                at += 2;
                if (u == 0xFFFF) break;
                if (u == 0xFFFE) {
                    in_sequence = true;
                    continue;
                }
                if (!in_sequence) glyph_for.emplace(u, g);
            }
        }
    }
    Font font;
    for (int c = 0; c < 256; ++c) {
        // Code 0 is a blank on the PC, as the space is.
        auto it = glyph_for.find(c == 0 ? 0x20 : cp437::to_unicode[c]);
        if (it == glyph_for.end()) {
            char text[80];
            std::snprintf(text, sizeof text, "the font has no glyph for CP437 0x%02X (U+%04X)", c,
                          static_cast<unsigned>(cp437::to_unicode[c]));
            error = text;
            return std::nullopt;
        }
        std::memcpy(font.glyphs[c].data(), &b[header + it->second * glyph_bytes], Font::height);
    }
    return font;
}

// The page has its font baked in when it is built, from the uncompressed file.
#ifndef __EMSCRIPTEN__
// A console font is a few kilobytes; this bounds a file that is not one.
constexpr size_t max_font_bytes = 1 << 20;

std::optional<Font> load_psf_font(const std::string &path, std::string &error) {
    // gzread reads a file that is not compressed as it is, too.
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) {
        error = path + ": " + std::strerror(errno ? errno : ENOENT);
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[8192];
    int n;
    while ((n = gzread(f, buffer, sizeof buffer)) > 0 && bytes.size() <= max_font_bytes)
        bytes.insert(bytes.end(), buffer, buffer + n);
    int err = 0;
    const char *message = n < 0 ? gzerror(f, &err) : nullptr;
    gzclose(f);
    if (n < 0) {
        error = path + ": " + (message ? message : "cannot be read");
        return std::nullopt;
    }
    if (bytes.size() > max_font_bytes) {
        error = path + ": too large for a console font";
        return std::nullopt;
    }
    auto font = parse_psf_font(bytes, error);
    if (!font) error = path + ": " + error;
    return font;
}

#endif

} // namespace host
