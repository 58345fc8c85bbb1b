#!/usr/bin/env bash
# What a blind user hears: the desktop program with a real screen reader (Orca) on the accessibility
# bus, speaking through speech-dispatcher and espeak-ng into libao's null driver, under Xvfb, driven
# by xdotool. Orca's debug log holds each utterance ("SPEECH OUTPUT: '...'"); the test waits on what
# it says, in order.
# Usage: screen_reader_e2e.sh BUILD_DIR CLOSE_WINDOW_HELPER
# Skipped (exit code 77) where Orca is not installed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
for program in orca speech-dispatcher; do
  command -v "$program" >/dev/null || { echo "SKIPPED: no $program (scripts/install-deps installs it)"; exit 77; }
done
# Orca runs once per user: a second one exits at once. Runs of this test on the machine take turns
# (the lock is held by flock, not by the programs started here); an Orca of the user's own is left
# alone and the test skipped.
lock=${TMPDIR:-/tmp}/tarnwell-screen-reader.lock
[ -n "${SCREEN_READER_TURN:-}" ] || SCREEN_READER_TURN=1 exec flock -o -w 300 "$lock" "$0" "$@"
if pgrep -u "$(id -u)" -x orca >/dev/null; then
  echo "SKIPPED: an Orca of this user is running, and Orca runs once per user"
  exit 77
fi
build=$1
close_window=$2
. "$here/../lib/harness.sh"
show_logs=yes
# With SCREEN_READER_KEEP=FOLDER, the work folder (Orca's debug log among it) is copied there at exit.
[ -z "${SCREEN_READER_KEEP:-}" ] || trap 'rm -rf "$SCREEN_READER_KEEP"; cp -r "$work" "$SCREEN_READER_KEEP" 2>/dev/null; cleanup' EXIT
start_xvfb 1400x800

# Everything of the session in the work folder: the session bus (the accessibility bus starts on it
# when first asked for), speech-dispatcher's socket and configuration, libao's and Orca's settings.
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
export XDG_DATA_HOME=$work/home/.local/share XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$HOME"
dbus-daemon --session --fork --print-address=1 --print-pid=1 >"$work/bus"
export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p "$work/bus")
pids+=($(sed -n 2p "$work/bus")) # the accessibility bus and its registry end with it

# Without a sound device libao's default driver blocks, and speech-dispatcher and Orca with it.
echo "default_driver=null" >"$HOME/.libao"
mkdir -p "$work/speechd"
cp -r /etc/speech-dispatcher/modules "$work/speechd/"
cat >"$work/speechd/speechd.conf" <<'EOF'
AudioOutputMethod "libao"
AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"
DefaultModule espeak-ng
DefaultLanguage "en"
EOF
export SPEECHD_ADDRESS=unix_socket:$work/runtime/speechd.sock
speech-dispatcher --run-single --communication-method unix_socket --socket-path "$work/runtime/speechd.sock" \
  --config-dir "$work/speechd" --timeout 0 --log-dir "$work" >"$work/speechd.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -S "$work/runtime/speechd.sock" ] && break; sleep 0.1; done
[ -S "$work/runtime/speechd.sock" ] || fail "speech-dispatcher did not start"

# Orca with settings of its own; its debug log is written a line at a time (by itself it keeps
# lines in a buffer), and only from its informative level up, where the utterances are.
mkdir -p "$work/orca"
cat >"$work/orca/orca-customizations.py" <<'EOF'
from orca import debug
debug.debugFile.reconfigure(line_buffering=True)
debug.debugLevel = debug.LEVEL_INFO
EOF
orca --user-prefs "$work/orca" --debug --debug-file "$work/orca-debug.txt" >"$work/orca.log" 2>&1 &
pids+=($!)

start_serve "$build/sample/root"
TARNWELL_STORAGE_ORIGIN=$origin TARNWELL_SUPPORT_DIR=$work/support QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
  "$build/bundle/tarnwell_software" >"$work/app.log" 2>&1 &
app=$!
pids+=($app)
find_window 60 || fail "no window titled Tarnwell"
ok "the window is shown"

# What Orca has spoken so far, one utterance a line.
spoken() { sed -En "s/^[0-9:.]+ - SPEECH OUTPUT: '(.*)' ?(\{.*\})?$/\1/p" "$work/orca-debug.txt"; }
heard=0 # the utterances already looked at
# awaits GREP_MODE PATTERN WHAT [SECONDS]: waits until Orca speaks a line that `grep GREP_MODE
# PATTERN` finds after those already heard; the lines up to it count as heard.
awaits() {
  local deadline=$((SECONDS + ${4:-20})) n
  while [ "$SECONDS" -lt "$deadline" ]; do
    n=$(spoken | tail -n +$((heard + 1)) | grep -n "$1" -- "$2" | head -1 | cut -d: -f1) || true
    if [ -n "$n" ]; then
      heard=$((heard + n))
      return 0
    fi
    sleep 0.1
  done
  fail "Orca did not say $3; after the last check it said: $(spoken | tail -n +$((heard + 1)) | tr '\n' '|')"
}
# hears TEXT [SECONDS]: Orca speaks a line holding TEXT.
hears() { awaits -F "$1" "\"$1\"" "${2:-20}"; }
# hears_matching WHAT PATTERN: Orca speaks a line matching the extended regular expression PATTERN.
hears_matching() { awaits -E "$2" "$1"; }
# says_in_order WHAT TEXT...: each TEXT is heard, in this order.
says_in_order() {
  local what=$1
  shift
  for text in "$@"; do hears "$text"; done
  if [ -n "$secret_from" ]; then
    secrets+=("$secret_from:$heard")
    secret_from=""
  fi
  ok "$what"
}
press() { timeout 10 xdotool key --delay 40 "$@"; }
# type_secret TEXT DELAY_MS: TEXT typed into the focused field, replacing what it holds, at a pace
# of one key each DELAY_MS. What Orca says from here until the end of the next says_in_order is
# searched for its characters at the end.
secrets=() # FROM:TO, utterance numbers
secret_from=""
type_secret() {
  secret_from=$(spoken | wc -l)
  press ctrl+a
  timeout 60 xdotool type --delay "$2" "$1"
}

# get_it: Tab to "Get It" and, once Orca has said so, as a user waits to hear it, Space.
get_it() {
  press Tab
  hears "Get It"
  press space
}

key=$(cat "$build/sample/key")
timeout 10 xdotool windowfocus --sync "$window" # as a window manager gives the focus
says_in_order "the start speaks the focused Document ID field" "Document ID" "Enter your document ID."
press Tab
says_in_order "the first Tab speaks where the focus went" "Secret Key"
press shift+Tab
hears "Document ID"

# Failures: the field that takes the focus says why.
timeout 60 xdotool type --delay 15 tw-0404
press Return
type_secret "$key" 1
get_it
says_in_order "an unknown ID speaks its reason with the Document ID field" "Document ID" "No document with this ID."
press ctrl+a
timeout 60 xdotool type --delay 15 tw-0001
press Return
type_secret "not-the-$key" 5
# The screen reader's own commands work in the key field: Orca+T says the time.
press Insert+t
hears_matching "the time" '[0-9]{1,2}[:. ][0-9]{2}'
ok "a screen reader's command works in the key field"
get_it
says_in_order "a wrong key speaks its reason with the Secret Key field" "Secret Key" \
  "Wrong key, or the document is damaged."

# The document: its title, and that this is the document screen.
type_secret "$key" 60
get_it
says_in_order "opening the document speaks its title and the screen" "Title" "Lighthouse at Tarn Point" \
  "Document screen"

# The picture: its menu, then the whole picture and each zoom level.
press Tab Tab Tab Tab Tab Tab
hears "Document picture"
press Menu
says_in_order "the picture's menu speaks its first entry as it opens" "View Whole Picture"
press Escape
press Return
says_in_order "the whole picture speaks its zoom" "Whole picture" "Zoom: Fitted to the window"
fitted=$(spoken | sed -n "${heard}p" | grep -o '[0-9]*%' | tr -d %)
press 1
hears "100"
press plus
hears "125"
press minus
hears "100"
press 0
hears "$fitted"
ok "each zoom change speaks the new level"

# Back on the form with the service gone: the focus stays on "Get It", and the message bar, a
# notification, says why as it shows.
press Escape Escape
hears "Document ID"
kill "$serve"
wait "$serve" 2>/dev/null || true
press Tab
hears "Secret Key"
get_it
says_in_order "a failure that leaves the focus on \"Get It\" speaks its bar" "notification Error" \
  "Cannot reach the storage service"

# No character of a key, at any pace: Orca echoes each key by its name, and speaks '-' as "dash".
# Orca may still be echoing the Document ID when the key's typing starts: a key's utterances begin
# after Orca's "return" for the Enter that left the ID, where there is one.
names=$(printf '%s\n' "$key" | grep -o . | sort -u; echo dash)
for range in "${secrets[@]}"; do
  from=${range%:*} to=${range#*:}
  enter=$(spoken | sed -n "$((from + 1)),${to}p" | grep -nx 'return *' | head -1 | cut -d: -f1) || true
  from=$((from + ${enter:-0}))
  echoed=$(spoken | sed -n "$((from + 1)),${to}p" | sed 's/ *$//' |
    grep -xF -f <(printf '%s\n' "$names") | sort -u | tr '\n' ' ') || true
  [ -z "$echoed" ] || fail "Orca spoke key characters: $echoed (utterances $from to $to)"
done
! spoken | grep -qF -- "$key" || fail "Orca spoke the key"
ok "no key character is spoken, at 1, 5 and 60 ms a key"
finish
