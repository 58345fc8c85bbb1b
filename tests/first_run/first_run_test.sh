#!/usr/bin/env bash
# The README's first command on a fresh Debian 12, as a new user meets it: a clone of this tree's
# last commit in a clean root (tests/lib/clean_root.sh), `scripts/run` there as root, against an
# Xvfb display outside; the sample opened by typing the ID and key it prints; and both screens
# compared, pixel by pixel, with the same screens of the program built in BUILD_DIR (the logo, the
# location pin and the fonts show there only when the first run built them).
# Needs root and debootstrap, and the Debian archive and the npm registry; without root or
# debootstrap it reports itself skipped (exit 77). It takes about 2½ minutes on a 15-core machine
# (scripts/run builds on 2); the screenshots are kept in BUILD_DIR/first-run-screens.
# Usage: first_run_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
. "$source_dir/tests/lib/harness.sh"
. "$source_dir/tests/lib/clean_root.sh"
if ! clean_root_possible; then
  echo "SKIPPED: needs root and debootstrap (a chroot with mounts); CI runs it as root"
  exit 77
fi
shots=$build/first-run-screens
rm -rf "$shots"
mkdir -p "$shots"
# A screen's pixels may differ only where a text caret blinks.
max_differing_pixels=100

# screens NAME LOG ID KEY: from the program's window, the credentials screen into
# $shots/NAME-credentials.png; then the keyboard (ID, Enter, key, Tab to "Get It", Space) and,
# once LOG shows the record's lines, the document screen into $shots/NAME-document.png.
screens() {
  local name=$1 log=$2
  find_window 60 || { tail -30 "$log" >&2; fail "$name: no window titled Tarnwell"; }
  xdotool windowfocus --sync "$window"
  for _ in $(seq 100); do credentials_shown "$work/first-frame.png" && break; sleep 0.1; done
  sleep 1
  shot "$shots/$name-credentials.png"
  type_credentials "$3" "$4"
  xdotool key Tab space
  for _ in $(seq 300); do grep -q '^title: \[[0-9]* characters\]$' "$log" && break; sleep 0.1; done
  grep -q '^title: \[[0-9]* characters\]$' "$log" || { tail -30 "$log" >&2; fail "$name: the sample did not open"; }
  sleep 1.5 # the picture painted
  shot "$shots/$name-document.png"
}

echo "1. A clean Debian 12 holds a clone of this tree's last commit."
if [ -n "$(git -C "$source_dir" status --porcelain --untracked-files=no)" ]; then
  echo "   (uncommitted changes in $source_dir are not in the clone)"
fi
croot=$work/debian12
clean_root "$croot"
git clone -q "$source_dir" "$croot/root/tarnwell"
echo "   $(git -C "$croot/root/tarnwell" log -1 --format='%h %s' | cut -c1-100)"
ok

echo "2. There \`scripts/run\` installs, builds and opens the window, saying what it does."
start_xvfb 1400x800
started=$SECONDS
# In a session of its own: whatever it leaves running (the build, the service) ends with it, and
# does not hold the root's mounts at exit.
setsid "${in_root[@]}" DISPLAY="$DISPLAY" bash -c 'cd /root/tarnwell && scripts/run' >"$work/run.log" 2>&1 &
run=$!
trap 'kill -- -$run 2>/dev/null || true; cleanup' EXIT
# Its lines as they come, until it prints the key (or ends).
tail -n +1 -f --pid=$run "$work/run.log" | sed -u 's/^/   | /' &
pids+=($!)
until grep -q '^Secret key:' "$work/run.log"; do
  kill -0 $run 2>/dev/null || {
    tail -20 "$croot/root/tarnwell/build/run.log" >&2 2>/dev/null || true
    fail "scripts/run ended before it printed the key"
  }
  sleep 1
done
id=$(sed -n 's/^Sample document ID: *//p' "$work/run.log")
key=$(sed -n 's/^Secret key: *//p' "$work/run.log")
[ -n "$id" ] && [ -n "$key" ] || fail "no document ID or key in what scripts/run printed"
grep -qE '^Packages: [0-9]+ packages to install .* MB to download$' "$work/run.log" ||
  fail "the packages were not counted before they were installed"
grep -qE '^Building the program and its pictures and fonts\.\.\. done in [0-9]+ s$' "$work/run.log" ||
  fail "no line with the build's time"
screens first-run "$work/run.log" "$id" "$key"
echo "   the document screen came after $((SECONDS - started)) s"
"$build/tests/close_window" "$window"
code=0
wait $run || code=$?
[ "$code" -eq 0 ] || fail "scripts/run ended with exit code $code after the window was closed"
ok

echo "3. The program built here shows the same screens."
start_serve "$build/sample/root"
TARNWELL_STORAGE_ORIGIN=$origin TARNWELL_SUPPORT_DIR=$work/support "$build/bundle/tarnwell_software" \
  >"$work/built.log" 2>&1 &
app=$!
pids+=($app)
screens built "$work/built.log" tw-0001 "$(cat "$build/sample/key")"
"$build/tests/close_window" "$window"
wait $app || true
for screen in credentials document; do
  # AE: the count of pixels that differ (compare exits 1 when any does).
  differing=$(compare -metric AE "$shots/built-$screen.png" "$shots/first-run-$screen.png" \
    "$shots/difference-$screen.png" 2>&1) || true
  [[ "$differing" =~ ^[0-9]+$ ]] || fail "the $screen screens cannot be compared: $differing"
  echo "   the $screen screen: $differing pixels differ"
  [ "$differing" -le "$max_differing_pixels" ] ||
    fail "the first run's $screen screen differs from the built program's in $differing pixels (see $shots)"
done
ok

finish
