/*
 * Prints that rendering is unavailable and returns 1, ignoring both paths.
 */
#include "host/render.hpp"

#include <cstdio>

namespace host {
int render_main(const char *, const char *) {
    std::fprintf(stderr, "zimbral: --render is not available in this build\n");
    return 1;
}
} // namespace host
