// Shared helpers for the test suites.
#pragma once

#include "host/headless.hpp"

#include <string>
#include <vector>

namespace testing_support {

// A scratch directory made for one test and removed after it; the test's
// current directory while it lives.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    const std::string &path() const { return path_; }

  private:
    std::string path_;
    std::string previous_;
};

void write_file(const std::string &path, const std::vector<uint8_t> &bytes);
std::vector<uint8_t> read_file(const std::string &path);

} // namespace testing_support
