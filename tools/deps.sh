#!/usr/bin/env bash
# Installs the Debian packages a command needs, when missing:
#   tools/deps.sh run       building and running the program
#   tools/deps.sh test      that, the page's, and the test suites, benchmarks and sanitizers
#   tools/deps.sh package   building, and the tools that make and check the .deb
#   tools/deps.sh web       building the page with emscripten
set -euo pipefail
run=(cmake ninja-build g++ pkg-config libncurses-dev libsdl2-dev libgpm-dev
     zlib1g-dev console-data)
test=(clang-14 libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev
      tmux sox midicsv xvfb xdotool imagemagick x11-utils x11-xkb-utils jwm nano
      beep fluidsynth fluid-soundfont-gm chromium python3-websocket)
package=(dpkg-dev file lintian)
web=(emscripten binaryen clang-14 lld-14 nodejs node-acorn cmake ninja-build console-data python3)
case "${1:-test}" in
    run) packages=("${run[@]}") ;;
    test) packages=("${run[@]}" "${test[@]}" "${web[@]}") ;;
    package) packages=("${run[@]}" "${package[@]}") ;;
    web) packages=("${web[@]}") ;;
    *) echo "usage: tools/deps.sh run|test|package|web" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    # Another apt at work holds the lock for a while: wait for it.
    lock=(-o DPkg::Lock::Timeout=600)
    $sudo apt-get "${lock[@]}" update -q
    # console-data asks debconf questions; sudo would drop the variable.
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get "${lock[@]}" install -y -q "${missing[@]}"
fi
