#!/usr/bin/env bash
# Installs the Debian packages a command needs, when missing:
#   tools/deps.sh run       building and running the program
#   tools/deps.sh test      that, and the test suites, benchmarks and sanitizers
#   tools/deps.sh package   building, and the tools that make and check the .deb
set -euo pipefail
run=(cmake ninja-build g++ pkg-config libncurses-dev libsdl2-dev libgpm-dev
     zlib1g-dev console-data)
test=(clang-14 libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev
      tmux sox midicsv xvfb xdotool imagemagick x11-utils x11-xkb-utils jwm nano
      beep fluidsynth fluid-soundfont-gm
      emscripten binaryen lld-14 nodejs node-acorn chromium python3-websocket)
package=(dpkg-dev file lintian)
case "${1:-test}" in
    run) packages=("${run[@]}") ;;
    test) packages=("${run[@]}" "${test[@]}") ;;
    package) packages=("${run[@]}" "${package[@]}") ;;
    *) echo "usage: tools/deps.sh run|test|package" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -q
    # console-data asks debconf questions; sudo would drop the variable.
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi
