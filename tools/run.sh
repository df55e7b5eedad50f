#!/usr/bin/env bash
# Builds zimbral and starts the editor in the current directory, where its
# songs are saved and loaded (arguments go to the program). Only what the
# program needs is installed and built: no test tools.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/tools/deps.sh" run
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZIMBRAL_TESTS=OFF -DZIMBRAL_BENCH=OFF >/dev/null
ninja -C "$here/build" zimbral
exec "$here/build/zimbral" "$@"
