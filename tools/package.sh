#!/usr/bin/env bash
# Builds the Debian package as a machine without the test tools would (no
# tests, no benchmarks, libvterm out of sight), and checks it with lintian,
# which must find nothing to warn about.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh package
dir=build-package
rm -rf "$dir"
mkdir -p "$dir"
# pkg-config that does not know libvterm: the build must not need it.
cat > "$dir/pkg-config-without-vterm" <<'SH'
#!/bin/sh
for a in "$@"; do case "$a" in vterm*) exit 1 ;; esac; done
exec pkg-config "$@"
SH
chmod +x "$dir/pkg-config-without-vterm"
# -O2 -g, as Debian builds its packages (the debug information is stripped).
PKG_CONFIG="$PWD/$dir/pkg-config-without-vterm" cmake -S . -B "$dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIMBRAL_TESTS=OFF -DZIMBRAL_BENCH=OFF >/dev/null
ninja -C "$dir"
(cd "$dir" && cpack)
deb=$(ls "$dir"/zimbral_*.deb)
contents=$(dpkg-deb -c "$deb")
for f in usr/share/man/man1/zimbral.1.gz usr/lib/udev/rules.d/70-zimbral-pcspkr.rules \
         usr/share/doc/zimbral/copyright usr/share/doc/zimbral/changelog.gz \
         usr/share/applications/zimbral.desktop usr/share/applications/zimbral-window.desktop; do
    grep -q " \./$f\$" <<< "$contents" || { echo "$deb lacks $f" >&2; exit 1; }
done
lintian --allow-root --fail-on error,warning --display-level '>=warning' "$deb"
echo "lintian: $deb is clean"
