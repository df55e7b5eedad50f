#!/usr/bin/env bash
# Builds the page into build-web/: zimbral.html, zimbral.js, zimbral.wasm and
# zimbral_audio.js, static files for any web server. With --serve, serves
# them on localhost afterwards and prints the address.
#   tools/web.sh [--serve [PORT]]
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh web
# Debian's emscripten finds its JavaScript tools (acorn) among Debian's node
# modules; a node from elsewhere does not look there by itself.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
if [ ! -f build-web/build.ninja ]; then
    emcmake cmake -S . -B build-web -G Ninja -DCMAKE_BUILD_TYPE=Release -DZIMBRAL_WERROR=ON >/dev/null
fi
ninja -C build-web -j "${ZIMBRAL_JOBS:-6}" zimbral
if [ "${1:-}" = "--serve" ]; then
    port="${2:-8037}"
    echo "ZIMBRAL: http://localhost:$port/zimbral.html"
    cd build-web
    exec python3 -m http.server --bind 127.0.0.1 "$port"
fi
