#!/usr/bin/env bash
# Builds zimbral and starts the editor in the current directory, where its
# songs are saved and loaded (arguments go to the program).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/tools/deps.sh"
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$here/build" zimbral >/dev/null
exec "$here/build/zimbral" "$@"
