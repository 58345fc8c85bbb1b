#!/usr/bin/env bash
# What of a record stays in the desktop program's memory: opens a document (sealed the way the
# standard tools seal: openssl enc -aes-256-cbc -base64 -A), goes back, waits, dumps the process
# with gcore and counts the record's distinctive strings; then opens a second document and counts
# the first one's strings again; then locks the screen (the screen saver's signal on the program's
# own session bus) and counts both documents' strings and the key. Prints counts only, never a value.
# Usage: bench/secrets_in_memory.sh [BUILD_DIR] [WAIT_SECONDS]
set -euo pipefail
build=$(realpath "${1:-build/release}")
wait_s=${2:-5}
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# seal NAME TITLE DESCRIPTION PICTURE: a record sealed with openssl as the service delivers it.
hexkey() { printf '%s' "$key" | od -An -tx1 | tr -d ' \n'; }
seal() {
  local name=$1 iv
  iv=$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')
  {
    printf '{"uid":"%s","title":"%s","description":"%s","location":"Bench Street","createdTime":"2026-12-17","imageBase64Stringed":"' \
      "$name" "$2" "$3"
    base64 -w0 "$4"
    printf '"}'
  } >"$work/$name.json"
  {
    printf '["$%s:' "$(printf '%s' "$iv" | xxd -r -p | base64 -w0)"
    openssl enc -aes-256-cbc -K "$(hexkey)" -iv "$iv" -base64 -A -in "$work/$name.json" | tr -d '\n'
    printf '"]'
  } >"$work/root/$name"
}

mkdir "$work/root"
key=$(head -c 24 /dev/urandom | base64 -w0 | tr '+/' 'xy' | cut -c1-32)
for doc in first second; do
  convert -size 130x120 xc: +noise Random "$work/$doc.png"
  seal "$doc" "Title-$doc-$(head -c 12 /dev/urandom | xxd -p)" \
    "Description-$doc-$(head -c 24 /dev/urandom | xxd -p)" "$work/$doc.png"
done

Xvfb -displayfd 5 -screen 0 1400x800x24 -nolisten tcp 5>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
# A session bus of our own, on which the screen lock is announced.
dbus-daemon --session --fork --print-address=6 --print-pid=7 6>"$work/bus" 7>"$work/bus.pid"
pids+=("$(cat "$work/bus.pid")")
export DBUS_SESSION_BUS_ADDRESS=$(cat "$work/bus")
"$build/cli/tarnwell" serve --root "$work/root" >"$work/serve.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q '^Listening on' "$work/serve.log" && break; sleep 0.1; done
origin=$(sed -n 's/^Listening on //p' "$work/serve.log")
TARNWELL_STORAGE_ORIGIN=$origin TARNWELL_SUPPORT_DIR=$work/support \
  "$build/bundle/tarnwell_software" >"$work/app.log" 2>&1 &
app=$!
pids+=($app)
[ -f "$build/bundle/data/app.so" ] || fail "no $build/bundle/data/app.so: build the target app"
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Tarnwell$' | head -1)
xdotool windowfocus --sync "$window"
sleep 0.5

opened() { # N: waits for the Nth record's console lines
  for _ in $(seq 200); do
    [ "$(grep -c '^title: ' "$work/app.log")" -ge "$1" ] && return 0
    sleep 0.1
  done
  fail "document $1 did not open"
}
back() { sleep 1; xdotool key shift+Tab space; sleep "$wait_s"; } # from the title to the back button
retype() { # X Y TEXT: the field at (X, Y), its text replaced
  xdotool mousemove "$1" "$2" click 1
  xdotool key ctrl+a
  xdotool type --delay 10 "$3"
}

# needles NAME: name, then a file per needle (UTF-8 and UTF-16 of each short string).
needles() {
  local doc=$1 title description
  title=$(sed -n 's/.*"title":"\([^"]*\)".*/\1/p' "$work/$doc.json")
  description=$(sed -n 's/.*"description":"\([^"]*\)".*/\1/p' "$work/$doc.json")
  printf '%s' "$title" >"$work/n-$doc-title"
  printf '%s' "$description" >"$work/n-$doc-description"
  head -c 40 "$work/$doc.json" >"$work/n-$doc-json-opening"
  base64 -w0 "$work/$doc.png" >"$work/$doc.b64"
  head -c 20064 "$work/$doc.b64" | tail -c 64 >"$work/n-$doc-picture-base64"
  head -c 20064 "$work/$doc.png" | tail -c 64 >"$work/n-$doc-picture-bytes"
}
count() { # CORE FILE...: a table row per needle, UTF-8 and UTF-16 counts
  python3 - "$@" <<'PY'
import os, sys
core = open(sys.argv[1], 'rb').read()
for path in sys.argv[2:]:
    needle = open(path, 'rb').read()
    name = os.path.basename(path)[2:]
    wide = needle.decode('latin-1').encode('utf-16-le')
    print(f"  {name:<32} {core.count(needle):>6} {core.count(wide):>8}")
PY
}
dump() { # NAME: a core dump of the program
  gcore -o "$work/$1" "$app" >/dev/null 2>&1 || fail "gcore failed"
  echo "$work/$1.$app"
}
printf '%s' "$key" >"$work/n-key"
needles first
needles second

# The ID field has the focus at start; Enter moves to the key, Tab to "Get It".
xdotool type --delay 15 first
xdotool key Return
xdotool type --delay 15 "$key"
xdotool key Tab space
opened 1
back
core=$(dump after-back)
echo "After the first document, back, ${wait_s} s (count: UTF-8 / UTF-16)"
printf '  %-32s %6s %8s\n' needle utf-8 utf-16
count "$core" "$work"/n-first-* "$work/n-key"
rm -f "$core"

retype 300 420 second
xdotool mousemove 300 504 click 1 key Tab space
opened 2
sleep 1
core=$(dump second-open)
echo "With the second document open: the first document's strings, and the second's"
printf '  %-32s %6s %8s\n' needle utf-8 utf-16
count "$core" "$work"/n-first-* "$work"/n-second-* "$work/n-key"
rm -f "$core"

dbus-send --session --type=signal /org/freedesktop/ScreenSaver org.freedesktop.ScreenSaver.ActiveChanged boolean:true
sleep "$wait_s"
core=$(dump after-lock)
echo "After the screen locked, ${wait_s} s: both documents' strings, and the key"
printf '  %-32s %6s %8s\n' needle utf-8 utf-16
count "$core" "$work"/n-first-* "$work"/n-second-* "$work/n-key"
rm -f "$core"
