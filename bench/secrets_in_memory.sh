#!/usr/bin/env bash
# What of a record stays in the desktop program's memory: opens a document (sealed the way the
# standard tools seal: openssl enc -aes-256-cbc -base64 -A), goes back, waits, dumps the process
# with gcore and counts every text of the record (title, description, location, creation time),
# the record's opening, a piece of its picture and the key, each in UTF-8 and UTF-16; then opens a
# second document and counts again; then locks the screen (the screen saver's signal on the
# program's own session bus) and counts again. Prints counts only, never a value.
# A copy is expected only where the shown screen holds one: the second document's while it is
# shown, the key while its field holds it (not after the lock). Any other copy is marked LEFT, and
# with --check the script then ends with status 1.
# Usage: bench/secrets_in_memory.sh [--check] [BUILD_DIR] [WAIT_SECONDS]
set -euo pipefail
check=false
if [ "${1:-}" = --check ]; then check=true; shift; fi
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

# seal NAME TITLE DESCRIPTION LOCATION CREATED PICTURE: a record sealed with openssl as the
# service delivers it.
hexkey() { printf '%s' "$key" | od -An -tx1 | tr -d ' \n'; }
seal() {
  local name=$1 iv
  iv=$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')
  {
    printf '{"uid":"%s","title":"%s","description":"%s","location":"%s","createdTime":"%s","imageBase64Stringed":"' \
      "$name" "$2" "$3" "$4" "$5"
    base64 -w0 "$6"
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
    "Description-$doc-$(head -c 24 /dev/urandom | xxd -p)" "Location-$doc-$(head -c 12 /dev/urandom | xxd -p)" \
    "2026-12-17T09:41:07.$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')Z" "$work/$doc.png"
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

# needles NAME: a file per needle: each text of the record, its opening, a piece of its picture.
needles() {
  local doc=$1 field
  for field in title description location createdTime; do
    sed -n "s/.*\"$field\":\"\([^\"]*\)\".*/\1/p" "$work/$doc.json" | tr -d '\n' >"$work/n-$doc-$field"
  done
  head -c 40 "$work/$doc.json" >"$work/n-$doc-json-opening"
  base64 -w0 "$work/$doc.png" >"$work/$doc.b64"
  head -c 20064 "$work/$doc.b64" | tail -c 64 >"$work/n-$doc-picture-base64"
  head -c 20064 "$work/$doc.png" | tail -c 64 >"$work/n-$doc-picture-bytes"
}
# count TITLE CORE SHOWN FILE...: a table row per needle with its UTF-8 and UTF-16 counts; a needle
# whose name starts with one of the words of SHOWN may have copies (the shown screen's), any other
# copy is LEFT.
left_total=0
count() {
  echo "$1 (count: UTF-8 / UTF-16)"
  printf '  %-32s %6s %8s\n' needle utf-8 utf-16
  python3 - "$work/left" "${@:2}" <<'PY'
import os, sys
core = open(sys.argv[2], 'rb').read()
shown = tuple(sys.argv[3].split())
left = 0
for path in sys.argv[4:]:
    needle = open(path, 'rb').read()
    name = os.path.basename(path)[2:]
    wide = needle.decode('latin-1').encode('utf-16-le')
    found = core.count(needle), core.count(wide)
    mark = 'shown' if shown and name.startswith(shown) else ('LEFT' if sum(found) else '')
    left += sum(found) if mark == 'LEFT' else 0
    print(f"  {name:<32} {found[0]:>6} {found[1]:>8}  {mark}")
open(sys.argv[1], 'w').write(str(left))
PY
  left_total=$((left_total + $(cat "$work/left")))
}
dump() { # NAME: a core dump of the program
  gcore -o "$work/$1" "$app" >/dev/null 2>&1 || fail "gcore failed (attaching to the program needs root, or kernel.yama.ptrace_scope 0)"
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
count "After the first document, back, ${wait_s} s" "$core" key "$work"/n-first-* "$work/n-key"
rm -f "$core"

retype 300 420 second
xdotool mousemove 300 504 click 1 key Tab space
opened 2
sleep 1
core=$(dump second-open)
count "With the second document open" "$core" "second- key" "$work"/n-first-* "$work"/n-second-* "$work/n-key"
rm -f "$core"

dbus-send --session --type=signal /org/freedesktop/ScreenSaver org.freedesktop.ScreenSaver.ActiveChanged boolean:true
sleep "$wait_s"
core=$(dump after-lock)
count "After the screen locked, ${wait_s} s" "$core" "" "$work"/n-first-* "$work"/n-second-* "$work/n-key"
rm -f "$core"
echo "Copies left beyond the shown screen's: $left_total"
if $check && [ "$left_total" -gt 0 ]; then exit 1; fi
