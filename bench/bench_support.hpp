// What the benchmarks that run the program share.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace bench_support {

// A scratch folder for one run, removed after it.
struct Scratch {
    std::string path;
    Scratch() {
        char pattern[] = "/tmp/zimbral-bench-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
};

} // namespace bench_support
