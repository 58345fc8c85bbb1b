#!/usr/bin/env bash
# The Debian package: CPack builds it from the release tree; its metadata, its files and its
# desktop metadata are checked, and lintian passes it; apt resolves its dependencies on this Debian;
# it is installed into a throw-away root with dpkg (the files unpacked and registered in that root's
# own package database, without a chroot), and both programs start from there: `--version` from the
# command line, and the desktop program from its launcher's Exec line in a window under Xvfb.
# Then, as root, the real thing: apt installs it into a clean Debian 12 (minbase), and in that
# chroot both programs tell their version and the desktop program opens the sample document from
# the installed `tarnwell serve`, in a window on an Xvfb display outside (the clean root:
# tests/lib/clean_root.sh).
# Usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
. "$(dirname "$0")/../lib/harness.sh"
. "$(dirname "$0")/../lib/clean_root.sh"
step() { echo "$((passed + 1)). $*"; }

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
for dependency in libqt6widgets6 libcurl4 libssl3 qt6-qpa-plugins fonts-noto-color-emoji; do
  grep -qE "^ Depends: .*\b$dependency\b" <<<"$info" || fail "no dependency on $dependency"
done
grep -qE '^ Recommends: .*\bfonts-noto-cjk\b' <<<"$info" || fail "fonts-noto-cjk is not recommended"
grep -qx ' Section: text' <<<"$info" || fail "section"
ok

step "It holds the programs, the bundle with its fonts, the launcher, the icons and the metadata."
contents=$(dpkg-deb --contents "$deb" | awk '{print $6 $7 $8}')
for path in ./usr/bin/tarnwell ./usr/bin/tarnwell_software-\>../lib/tarnwell/tarnwell_software \
  ./usr/lib/tarnwell/tarnwell_software ./usr/lib/tarnwell/lib/libvellum_engine.so \
  ./usr/lib/tarnwell/lib/liblink_opener.so ./usr/lib/tarnwell/data/app.so \
  "./usr/lib/tarnwell/data/vellum_assets/images/TWLGroup+(7)_(7).png" \
  ./usr/lib/tarnwell/data/vellum_assets/images/locationIcon.png \
  ./usr/lib/tarnwell/data/vellum_assets/fonts/Outfit_500Medium.ttf \
  ./usr/share/applications/org.tarnwell.Tarnwell.desktop ./usr/share/metainfo/org.tarnwell.Tarnwell.metainfo.xml \
  ./usr/share/icons/hicolor/48x48/apps/org.tarnwell.Tarnwell.png \
  ./usr/share/icons/hicolor/512x512/apps/org.tarnwell.Tarnwell.png \
  ./usr/share/icons/hicolor/scalable/apps/org.tarnwell.Tarnwell.svg \
  ./usr/share/doc/tarnwell/copyright ./usr/share/doc/tarnwell/changelog.gz \
  ./usr/share/man/man1/tarnwell.1.gz ./usr/share/man/man1/tarnwell_software.1.gz \
  ./usr/share/lintian/overrides/tarnwell ./usr/share/bash-completion/completions/tarnwell; do
  grep -qxF -- "$path" <<<"$contents" || fail "the package lacks $path"
done
grep -q -e '/include/' -e 'test' <<<"$contents" && fail "the package holds build or test files"
grep -q 'NotoColorEmoji' <<<"$contents" && fail "the package bundles the emoji font Debian has"
ok

step "lintian finds no error and no warning (the rest is overridden with its reason)."
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log" >&2; fail "lintian"; }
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
# Bash completes its subcommands, their options and files.
complete_words() { # WORD...: what completing the last word offers
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _tarnwell; echo "${COMPREPLY[*]}"' \
    _ "$root/usr/share/bash-completion/completions/tarnwell" "$@"
}
[ "$(complete_words tarnwell op)" = "open" ] || fail "completion of a subcommand: $(complete_words tarnwell op)"
[ "$(complete_words tarnwell open --st)" = "--strip-metadata" ] || fail "completion of an option"
[ "$(complete_words tarnwell serve --tls-)" = "--tls-cert --tls-key" ] || fail "completion of serve's options"
# What the last word offers: a file where a file goes, a folder after --root, nothing where a
# document ID or a query goes.
doc=$root/usr/share/doc/tarnwell
while IFS='|' read -r offered words; do
  # shellcheck disable=SC2086 # the words are split as typed
  [ "$(complete_words tarnwell $words)" = "$offered" ] || fail "completing: tarnwell $words"
done <<TABLE
$doc/copyright|unseal --key-file $doc/copy
$doc/copyright|field \$.title $doc/copy
$root/usr/share/doc|serve --root $root/usr/share/do
|serve --root $doc/copy
|open $doc/copy
|field $doc/copy
TABLE
# Its usage, also without a display.
env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/tarnwell_software" --help | grep -q '^Usage: tarnwell_software' ||
  fail "tarnwell_software --help"
ok

step "The launcher and the metadata pass their validators."
desktop-file-validate "$root/usr/share/applications/org.tarnwell.Tarnwell.desktop" || fail "desktop entry"
appstreamcli validate --no-net --explain "$root/usr/share/metainfo/org.tarnwell.Tarnwell.metainfo.xml" >"$work/as.log" 2>&1 ||
  { cat "$work/as.log" >&2; fail "AppStream metadata"; }
grep -qx "Icon=org.tarnwell.Tarnwell" "$root/usr/share/applications/org.tarnwell.Tarnwell.desktop" || fail "icon name"
ok

step "The launcher's command opens the window from the installed files."
exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/org.tarnwell.Tarnwell.desktop")
start_xvfb 1400x800
PATH="$root/usr/bin:$PATH" TARNWELL_SUPPORT_DIR="$work/support" \
  TARNWELL_STORAGE_ORIGIN=http://127.0.0.1:9 $exec_line >"$work/app.log" 2>&1 &
app=$!
pids+=($app)
find_window 30 || { cat "$work/app.log" >&2; fail "no window from the installed program"; }
kill "$app" && wait "$app" || true # its window must not stand in for the next one's
ok

step "apt installs it into a clean Debian 12, where both programs tell their version."
if ! clean_root_possible; then
  echo "   SKIPPED: needs root and debootstrap (a chroot with mounts); CI runs it as root"
  echo "$passed passed, 0 failed, 2 skipped"
  exit 0
fi
croot=$work/debian12
clean_root "$croot"
cp "$deb" "$croot/tmp/"
# Without the recommended packages: what it depends on must be enough.
{ "${in_root[@]}" apt-get update -q &&
  "${in_root[@]}" DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "/tmp/${deb##*/}"; } \
  >"$work/apt-root.log" 2>&1 || { tail -30 "$work/apt-root.log" >&2; fail "apt-get install in the clean root"; }
[ "$("${in_root[@]}" tarnwell --version)" = "tarnwell $version" ] || fail "tarnwell --version in the clean root"
[ "$("${in_root[@]}" tarnwell_software --version)" = "tarnwell_software $version" ] ||
  fail "tarnwell_software --version in the clean root"
[ -f "$croot/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf" ] || fail "no colour emoji font from Debian"
ok

step "There the desktop program opens the sample document from the installed \`tarnwell serve\`."
mkdir -p "$croot/srv/sample"
cp "$build/sample/root/"* "$croot/srv/sample/"
serve_with "${in_root[@]}" tarnwell serve --root /srv/sample
[ -n "$origin" ] || { cat "$work/serve.log" >&2; fail "tarnwell serve did not start in the clean root"; }
"${in_root[@]}" DISPLAY="$DISPLAY" TARNWELL_STORAGE_ORIGIN="$origin" $exec_line >"$work/app-root.log" 2>&1 &
pids+=($!)
find_window 30 || { cat "$work/app-root.log" >&2; fail "no window from the program in the clean root"; }
xdotool windowfocus --sync "$window"
sleep 0.5
type_credentials tw-0001 "$(cat "$build/sample/key")"
xdotool key Tab space
for _ in $(seq 150); do grep -q '^title: \[[0-9]* characters\]$' "$work/app-root.log" && break; sleep 0.1; done
grep -q '^title: \[[0-9]* characters\]$' "$work/app-root.log" ||
  { cat "$work/app-root.log" >&2; fail "the sample document did not open in the clean root"; }
ok

finish
