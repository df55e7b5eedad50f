#!/usr/bin/env bash
# The seams the layout promises, checked over the #include lines:
#  - a host reaches the program only through the shell's facade: nothing
#    under src/host/ includes the editor, files, intro, playback, song, ui,
#    mouse or exchange;
#  - the emulated PC knows nothing but itself: src/pc/ includes only pc/;
#  - the program never reaches past the PC: no part includes host/.
# Prints each offending line; fails when there is one.
set -uo pipefail
cd "$(dirname "$0")/.."
include='[[:space:]]*#[[:space:]]*include[[:space:]]*"'
failed=0
# what is wrong, the folders' includes of project headers to look at, and
# the folders they must not name
offend() {
    local why=$1 where=$2 banned=$3 found
    found=$(grep -rnE "^${include}[a-z_]+/" $where | grep -E "^[^:]+:[0-9]+:${include}(${banned})/")
    if [ -n "$found" ]; then
        printf 'check_layout: %s:\n%s\n' "$why" "$found" >&2
        failed=1
    fi
}
parts="src/shell src/song src/playback src/files src/editor src/ui src/mouse src/intro src/exchange"
offend "a host includes the program's inside (it has src/shell/facade.hpp)" \
    src/host "editor|files|intro|playback|song|ui|mouse|exchange"
offend "the emulated PC includes what lies beyond it" \
    src/pc "shell|song|playback|files|editor|ui|mouse|intro|exchange|host"
offend "the program includes a host" "$parts" host
exit $failed
