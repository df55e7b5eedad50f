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
# The page, built with emscripten and tested in headless Chromium (Debian's
# python3, which has python3-websocket).
tools/web.sh
/usr/bin/python3 tests/web/test_page.py build-web build
