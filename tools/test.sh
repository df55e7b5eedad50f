#!/usr/bin/env bash
# Builds everything and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/check_layout.sh
tools/deps.sh test
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZIMBRAL_TESTS=ON -DZIMBRAL_BENCH=ON >/dev/null
ninja -C build
ctest --test-dir build --output-on-failure -j "$(nproc)"
