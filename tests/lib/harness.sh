# shellcheck shell=bash
# Shared by the script tests and the Wine benchmark: a work folder that is removed at exit with
# everything started in it, ok/fail with counting, a private X server, a private Wine prefix, the
# local storage service, the program's window and screenshots of it, and the checks every desktop
# host passes.
# Source it after `set -euo pipefail`; start_serve and closes_cleanly run the programs of the Linux
# build folder $build.

work=$(mktemp -d)
pids=()   # ended at exit
mounts=() # unmounted at exit, the last first
cleanup() {
  # Only a prefix of our own: another one's server is not ours to end.
  [ "${WINEPREFIX:-}" != "$work/prefix" ] || wineserver -k 2>/dev/null || true
  # A stopped one (a test's unanswering clipboard owner) takes the signal once continued.
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && kill -CONT "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount "${mounts[i]}" || umount -l "${mounts[i]}" || true; done
  # Never into a mount left behind (the X socket folder, the package cache).
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT

# fail WHY: the test stops here. With show_logs=yes the work folder's logs follow, for the
# tests whose programs tell why only there.
show_logs=""
fail() {
  echo "FAIL: $*" >&2
  [ -z "$show_logs" ] || cat "$work"/*.log >&2 2>/dev/null || true
  exit 1
}
# ok [WHAT]: one more check passed; finish prints the closing count and fails if any failed.
passed=0 failed=0
ok() {
  passed=$((passed + 1))
  [ $# -eq 0 ] || echo "ok: $*"
}
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

# start_xvfb WIDTHxHEIGHT: a private X server on a free display, exported as $DISPLAY.
start_xvfb() {
  Xvfb -displayfd 5 -screen 0 "${1}x24" -nolisten tcp 5>"$work/display" >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$work/display")"
}

# wine_prefix: a fresh Wine prefix in the work folder, quiet, without the .NET and Gecko installers
# (on the X display, when there is one); its server is ended at exit.
wine_prefix() {
  export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  wineboot --init >/dev/null 2>&1
}

# serve_with COMMAND...: runs a `tarnwell serve` command in the background until it listens; sets
# $serve (its pid) and $origin (its address; empty when it never listened).
serve_with() {
  "$@" >"$work/serve.log" 2>&1 &
  serve=$!
  pids+=($serve)
  for _ in $(seq 100); do grep -q '^Listening on' "$work/serve.log" && break; sleep 0.1; done
  origin=$(sed -n 's/^Listening on //p' "$work/serve.log")
}
# start_serve ROOT [OPTION...]: the build's own storage service on ROOT, which must start.
start_serve() {
  serve_with "$build/cli/tarnwell" serve --root "$@"
  [ -n "$origin" ] || fail "the storage service did not start"
}

# seal_large_record UID KEY_FILE OUT: a record whose picture is 20 MB of incompressible noise (its
# PNG in $work/noise.png), sealed with the key in KEY_FILE into OUT.
seal_large_record() {
  convert -size 2600x2600 xc: +noise Random -depth 8 -type TrueColor -define png:compression-level=0 "$work/noise.png"
  {
    printf '{"uid":"%s","title":"Large","description":"d","location":"l","createdTime":"t","imageBase64Stringed":"' "$1"
    base64 -w0 "$work/noise.png"
    printf '"}'
  } >"$work/large.json"
  "$build/cli/tarnwell" seal --key-file "$2" "$work/large.json" >"$3"
}

# find_window SECONDS: waits up to SECONDS for the program's window; sets $window, and fails
# (returns 1) when none shows.
find_window() {
  local deadline=$((SECONDS + $1))
  while [ "$SECONDS" -lt "$deadline" ]; do
    # A window that goes away while xdotool looks at it (Wine makes short-lived ones) ends the
    # search with BadWindow: search again.
    window=$(timeout $((deadline - SECONDS)) xdotool search --sync --onlyvisible --name '^Tarnwell$' 2>/dev/null |
      head -1) || true
    [ -z "$window" ] || return 0
    sleep 0.1
  done
  return 1
}
shot() { import -window "$window" "$1"; } # FILE
pixel() { convert "$1" -format "%[hex:p{$2,$3}]" info: | cut -c1-6; } # FILE X Y: RRGGBB
# credentials_shown FILE: a screenshot into FILE holds the "Get It" button's colour, the first
# frame's sign.
credentials_shown() {
  shot "$1" 2>/dev/null &&
    convert "$1" -fill black -fuzz 3% +opaque "#4B39EF" -format "%[fx:mean>0.001]" info: | grep -q 1
}
# type_credentials ID KEY [DELAY_MS]: the keyboard from the Document ID field: ID, Enter, KEY.
type_credentials() {
  xdotool type --delay "${3:-15}" "$1"
  xdotool key Return
  xdotool type --delay "${3:-15}" "$2"
}
# clipboard_holds TEXT: waits up to 15 s for the X clipboard to hold TEXT. Each read gives up after
# a second: one sent to an owner that does not answer would wait for ever.
clipboard_holds() {
  local deadline=$((SECONDS + 15))
  while [ "$SECONDS" -lt "$deadline" ]; do
    [ "$(timeout 1 xclip -o -selection clipboard 2>/dev/null)" = "$1" ] && return 0
    sleep 0.1
  done
  fail "the clipboard does not hold \"$1\""
}

# The checks each desktop host passes alike.
# closes_cleanly PID: closing $window as its close button would ends PID with exit code 0.
# ($close_window is the helper's path; by default the build's.)
closes_cleanly() {
  "${close_window:-$build/tests/close_window}" "$window"
  local code=0
  wait "$1" || code=$?
  [ "$code" -eq 0 ] || fail "exit code $code after closing"
}
# fails_without_app_library COMMAND...: COMMAND runs the program from a bundle without
# data/app.so; it ends with exit code 1 and the failure line (under Wine, with its CR).
fails_without_app_library() {
  local code=0
  "$@" >"$work/broken.log" 2>&1 || code=$?
  [ "$code" -eq 1 ] || fail "exit code $code without data/app.so"
  grep -qE $'^Failed to create view controller\\.\r?$' "$work/broken.log" || fail "no failure line"
  ok "no application library: exit code 1, \"Failed to create view controller.\""
}
