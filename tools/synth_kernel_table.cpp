// Writes the synth's step kernel as C++ source (exact hexadecimal floats),
// once at build time: synth_kernel_table OUT.cpp
#include "host/sound/synth_kernel.hpp"

#include <cstdio>
#include <memory>

// Builds the kernel in memory and prints it as a braced initialiser that defines
// host::synth_kernel::table, exiting with 2 on wrong usage and 1 on a file error.
int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: synth_kernel_table OUT.cpp\n");
        return 2;
    }
    using host::synth_kernel::Kernel;
    auto k = std::make_unique<Kernel>(host::synth_kernel::make_kernel());
    std::FILE *out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out, "// Made by tools/synth_kernel_table.cpp at build time.\n"
                      "#include \"host/sound/synth_kernel.hpp\"\n\n"
                      "const host::synth_kernel::Kernel host::synth_kernel::table = {\n");
    // The initialiser is positional, so tap and slope must be printed in the order Kernel declares
    // them.
    for (const auto *rows : {&k->tap, &k->slope}) {
        std::fprintf(out, "  {\n");
        for (const auto &row : *rows) {
            std::fprintf(out, "    {");
            // Widening a float to double is exact, so %a loses nothing.
            for (float v : row) std::fprintf(out, "%a,", static_cast<double>(v));
            std::fprintf(out, "},\n");
        }
        std::fprintf(out, "  },\n");
    }
    std::fprintf(out, "};\n");
    // Buffered output may reach the disk only here, so a failed close must fail the build step.
    return std::fclose(out) == 0 ? 0 : 1;
}
