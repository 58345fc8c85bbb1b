#!/usr/bin/env bash
# The Debian package: CPack builds it from the release tree; its metadata, its files and its
# desktop metadata are checked; apt resolves its dependencies on this Debian; it is installed into
# a throw-away root with dpkg (the files unpacked and registered in that root's own package
# database, without a chroot), and both programs start from there: `--version` from the command
# line, and the desktop program from its launcher's Exec line in a window under Xvfb.
# Usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
passed=0
step() { echo "$((passed + 1)). $*"; }
ok() { passed=$((passed + 1)); }

step "cpack makes tarnwell_<version>_<arch>.deb."
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/out/tarnwell_*.deb)
[ -f "$deb" ] || fail "no package"
ok

step "Its control data names the package, a version and the libraries it needs."
info=$(dpkg-deb --info "$deb")
grep -q '^ Package: tarnwell$' <<<"$info" || fail "package name"
grep -qE '^ Version: [0-9]+\.[0-9]+\.[0-9]+$' <<<"$info" || fail "version"
for dependency in libqt6widgets6 libqt6network6 libssl3 qt6-qpa-plugins; do
  grep -qE "^ Depends: .*\b$dependency\b" <<<"$info" || fail "no dependency on $dependency"
done
ok

step "It holds the programs, the bundle with its fonts, the launcher, the icons and the metadata."
contents=$(dpkg-deb --contents "$deb" | awk '{print $6 $7 $8}')
for path in ./usr/bin/tarnwell ./usr/bin/tarnwell_software-\>../lib/tarnwell/tarnwell_software \
  ./usr/lib/tarnwell/tarnwell_software ./usr/lib/tarnwell/lib/libvellum_engine.so \
  ./usr/lib/tarnwell/lib/liblink_opener.so ./usr/lib/tarnwell/data/app.so \
  "./usr/lib/tarnwell/data/vellum_assets/images/TWLGroup+(7)_(7).png" \
  ./usr/lib/tarnwell/data/vellum_assets/images/locationIcon.png \
  ./usr/lib/tarnwell/data/vellum_assets/fonts/Outfit_500Medium.ttf \
  ./usr/lib/tarnwell/data/vellum_assets/fonts/NotoColorEmoji.ttf \
  ./usr/share/applications/org.tarnwell.Tarnwell.desktop ./usr/share/metainfo/org.tarnwell.Tarnwell.metainfo.xml \
  ./usr/share/icons/hicolor/48x48/apps/org.tarnwell.Tarnwell.png \
  ./usr/share/icons/hicolor/512x512/apps/org.tarnwell.Tarnwell.png \
  ./usr/share/icons/hicolor/scalable/apps/org.tarnwell.Tarnwell.svg; do
  grep -qxF -- "$path" <<<"$contents" || fail "the package lacks $path"
done
grep -q -e '/include/' -e 'test' <<<"$contents" && fail "the package holds build or test files"
ok

step "apt resolves its dependencies on this system."
if compgen -G "/var/lib/apt/lists/*_Packages*" >/dev/null; then
  apt-get install --simulate --no-install-recommends "$deb" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; fail "apt cannot install it"; }
else
  echo "   (no apt package lists here: skipped)"
fi
ok

step "dpkg installs it into a throw-away root."
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# The root has no packages of its own: the libraries come from this system's, as the test runs
# the programs from the root with this system's loader.
dpkg --root="$root" --force-depends --force-not-root --log=/dev/null -i "$deb" >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log" >&2; fail "dpkg -i failed"; }
dpkg --root="$root" -s tarnwell | grep -q '^Status: install ok installed$' || fail "not registered as installed"
ok

step "Both programs start from it and tell their version."
version=$(dpkg-deb --field "$deb" Version)
[ "$("$root/usr/bin/tarnwell" --version)" = "tarnwell $version" ] || fail "tarnwell --version"
[ "$("$root/usr/bin/tarnwell_software" --version)" = "tarnwell_software $version" ] || fail "tarnwell_software --version"
ok

step "The launcher and the metadata pass their validators."
desktop-file-validate "$root/usr/share/applications/org.tarnwell.Tarnwell.desktop" || fail "desktop entry"
appstreamcli validate --no-net --explain "$root/usr/share/metainfo/org.tarnwell.Tarnwell.metainfo.xml" >"$work/as.log" 2>&1 ||
  { cat "$work/as.log" >&2; fail "AppStream metadata"; }
grep -qx "Icon=org.tarnwell.Tarnwell" "$root/usr/share/applications/org.tarnwell.Tarnwell.desktop" || fail "icon name"
ok

step "The launcher's command opens the window from the installed files."
exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/org.tarnwell.Tarnwell.desktop")
Xvfb -displayfd 5 -screen 0 1400x800x24 -nolisten tcp 5>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
DISPLAY=":$(cat "$work/display")" PATH="$root/usr/bin:$PATH" TARNWELL_SUPPORT_DIR="$work/support" \
  TARNWELL_STORAGE_ORIGIN=http://127.0.0.1:9 $exec_line >"$work/app.log" 2>&1 &
pids+=($!)
window=$(DISPLAY=":$(cat "$work/display")" timeout 30 xdotool search --sync --onlyvisible --name '^Tarnwell$' | head -1) ||
  { cat "$work/app.log" >&2; fail "no window from the installed program"; }
[ -n "$window" ] || fail "no window"
ok

echo "$passed passed, 0 failed"
