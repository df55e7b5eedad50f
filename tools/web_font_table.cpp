// Writes the VGA font of a console font file (PSF, uncompressed) as C++
// source, once when the page is built: web_font_table FONT.psf OUT.cpp
#include "host/window/font.hpp"

#include <cstdio>
#include <string>
#include <vector>

// Exits with 2 on wrong arguments, 1 when a file or the font fails, 0 once the source is written.
int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: web_font_table FONT.psf OUT.cpp\n");
        return 2;
    }
    std::FILE *in = std::fopen(argv[1], "rb");
    if (!in) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<uint8_t> bytes;
    // An int, since fgetc returns EOF outside the byte range; in a char, a 0xFF byte could pass
    // for the end.
    int c;
    while ((c = std::fgetc(in)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(in);
    std::string error;
    auto font = host::parse_psf_font(bytes, error);
    if (!font) {
        std::fprintf(stderr, "web_font_table: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    // Opened only after the font has parsed, because "w" empties an existing file at once.
    std::FILE *out = std::fopen(argv[2], "w");
    if (!out) {
        std::perror(argv[2]);
        return 1;
    }
    std::fprintf(out, "// Made by tools/web_font_table.cpp at build time.\n"
                      "#include \"host/web/font_baked.hpp\"\n\n"
                      "const host::Font host::web::baked_font = {{{\n");
    for (const auto &glyph : font->glyphs) {
        std::fprintf(out, "  {");
        // A row of 24 prints as 0x18, and the comma left after the last row is legal in an
        // initializer.
        for (uint8_t row : glyph) std::fprintf(out, "0x%02X,", row);
        std::fprintf(out, "},\n");
    }
    std::fprintf(out, "}}};\n");
    // Buffered text may reach the disk only here, so a failed close must fail the run.
    return std::fclose(out) == 0 ? 0 : 1;
}
