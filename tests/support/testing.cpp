/*
 * Gives tests a temporary working directory, entered on construction, then left and deleted on
 * destruction, plus whole-file binary reads and writes.
 */
#include "support/testing.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace testing_support {

ScratchDir::ScratchDir() {
    char pattern[] = "/tmp/zimbral-test-XXXXXX";
    path_ = ::mkdtemp(pattern);
    previous_ = std::filesystem::current_path().string();
    std::filesystem::current_path(path_);
}

ScratchDir::~ScratchDir() {
    // Steps out before deleting, so the process is not left in a removed directory; the error_code
    // keeps a failed removal from throwing.
    std::filesystem::current_path(previous_);
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace testing_support
