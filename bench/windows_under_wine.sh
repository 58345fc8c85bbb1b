#!/usr/bin/env bash
# The Windows program under Wine next to the Linux one, each in its real window under Xvfb:
# - start to first frame: from the launch until the credentials screen's button is on screen
#   (under Wine: the first start in a fresh prefix, and a second one);
# - press to picture: from Space on "Get It" until the record's picture fills the right half,
#   for a record carrying a 20 MB picture (incompressible noise), served by `tarnwell serve`.
# Start times come from screenshots taken in a loop, good to a few tenths of a second; the press
# times from bench/painted_at, which reads the window's pixels every millisecond or so.
# Usage: bench/windows_under_wine.sh [BUILD_DIR]   (default build/release, with its windows/)
set -euo pipefail
build=$(cd "${1:-build/release}" && pwd)
. "$(dirname "$0")/../tests/lib/harness.sh"
now() { date +%s%N; }
ms() { echo $((($2 - $1) / 1000000)); }

start_xvfb 1400x800
wine_prefix

# The large record, sealed and served.
mkdir -p "$work/root"
echo bench-key >"$work/key"
seal_large_record bench "$work/key" "$work/root/large"
start_serve "$work/root"
export TARNWELL_STORAGE_ORIGIN=$origin
echo "picture $(($(stat -c %s "$work/noise.png") / 1000000)) MB, body $(($(stat -c %s "$work/root/large") / 1000000)) MB"

window="" app="" took=""
first_frame() { # command...; sets $took to the ms from launch to the first frame, and $window, $app
  local started
  started=$(now)
  "$@" >/dev/null 2>&1 &
  app=$!
  pids+=($app)
  window=""
  while [ -z "$window" ]; do window=$(xdotool search --onlyvisible --name '^Tarnwell$' 2>/dev/null | head -1 || true); done
  until credentials_shown "$work/frame.png"; do :; done
  took=$(ms "$started" "$(now)")
}
press_to_picture() { # sets $took to the ms from Space on "Get It" to the picture on the right half
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  sleep 0.5
  type_credentials large bench-key 10
  xdotool key Tab
  sleep 0.3
  local started painted width height
  eval "$(xdotool getwindowgeometry --shell "$window")"
  width=$WIDTH height=$HEIGHT
  "$build/bench/painted_at" "$window" $((width * 3 / 4 - 100)) $((height / 2 - 100)) 200 200 100 30000 \
    >"$work/painted" &
  local watcher=$!
  sleep 0.2 # the watcher has opened the display
  started=$(now)
  xdotool key space
  wait "$watcher" || { echo "the picture did not show" >&2; exit 1; }
  painted=$(cat "$work/painted")
  took=$(ms "$started" "$painted")
}
close() { "$build/tests/close_window" "$window"; wait "$app" || true; }

first_frame bash -c "cd '$build/windows/bundle' && exec wine tarnwell_software.exe"
cold=$took
close
first_frame bash -c "cd '$build/windows/bundle' && exec wine tarnwell_software.exe"
warm=$took
press_to_picture
wine_press=$took
close
# Wine's clipboard owner lingers unanswering until its server ends: the Linux program would wait on it.
wineserver -w 2>/dev/null || true
first_frame "$build/bundle/tarnwell_software"
linux_start=$took
press_to_picture
linux_press=$took
close

echo "Windows under Wine: first frame ${cold} ms (first start in a fresh prefix), ${warm} ms (second)"
echo "Windows under Wine: press to picture ${wine_press} ms"
echo "Linux:              first frame ${linux_start} ms, press to picture ${linux_press} ms"

# The command on the same record: the fastest of three runs each, the Wine server kept up between.
fastest() { # command...: the least ms of three runs
  local best="" run started
  for run in 1 2 3; do
    started=$(now)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    run=$(ms "$started" "$(now)")
    [ -z "$best" ] || [ "$run" -lt "$best" ] && best=$run
  done
  echo "$best"
}
wine_open=$(fastest wine "$build/windows/bundle/tarnwell.exe" open large --key-file "$work/key" --picture "$work/w.bin")
linux_open=$(fastest "$build/cli/tarnwell" open large --key-file "$work/key" --picture "$work/l.bin")
cmp "$work/w.bin" "$work/noise.png" && cmp "$work/l.bin" "$work/noise.png"
wine_launch=$(fastest wine "$build/windows/bundle/tarnwell.exe" --version)
linux_launch=$(fastest "$build/cli/tarnwell" --version)
echo "open --picture:     Windows under Wine ${wine_open} ms, Linux ${linux_open} ms (fastest of 3; pictures intact)"
echo "  of which starting: Windows under Wine ${wine_launch} ms, Linux ${linux_launch} ms (--version)"
