// Small helpers for suites and benchmarks that drive outside programs.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace testing_support {

// Whether `tool` is on the PATH.
inline bool have(const char *tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// What a shell command prints on its standard output.
inline std::string output_of(const std::string &cmd) {
    std::string out;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

} // namespace testing_support
