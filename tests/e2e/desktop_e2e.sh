#!/usr/bin/env bash
# The whole road in a real window: Xvfb, the desktop program from its bundle, the local storage
# service with the sample document, and a user's keyboard through xdotool.
# The program is watched on the accessibility bus as a screen reader would watch it.
# Usage: desktop_e2e.sh BUILD_DIR CLOSE_WINDOW_HELPER [SCREENSHOT_DIR]
# With SCREENSHOT_DIR, the screenshots are kept there: both screens (credentials.png, document.png)
# and three failures (failure-wrong-key.png, failure-unknown-id.png, failure-service-stopped.png).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
close_window=$2
shots=${3:-$build}
mkdir -p "$shots"
. "$here/../lib/harness.sh"
show_logs=yes
start_xvfb 1400x800

# A private session bus, on which the accessibility bus starts when first asked for; its sockets
# stay in the work folder.
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
dbus-daemon --session --fork --print-address=1 --print-pid=1 >"$work/bus"
export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p "$work/bus")
pids+=($(sed -n 2p "$work/bus")) # the accessibility bus and its registry end with it

# The sample document, and one with a 20 MB picture (incompressible noise) under the same key.
mkdir -p "$work/root"
cp "$build/sample/root/"* "$work/root/"
seal_large_record large "$build/sample/key" "$work/root/large"
start_serve "$work/root"

start_app() { # [app library folder override]
  TARNWELL_STORAGE_ORIGIN=$origin TARNWELL_SUPPORT_DIR=$work/support QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
    "$1/tarnwell_software" >"$work/app.log" 2>&1 &
  app=$!
  pids+=($app)
}

echo "1. A missing application library ends the program with exit code 1."
mkdir -p "$work/broken/data"
cp "$build/bundle/tarnwell_software" "$work/broken/"
cp -r "$build/bundle/lib" "$work/broken/"
fails_without_app_library "$work/broken/tarnwell_software"

echo "2. The window opens on the credentials screen."
# A screen reader's ears: the text changes of both fields, until it is told to stop.
/usr/bin/python3 "$here/atspi_listen.py" "$work/listening" tarnwell_software "$build/sample/key" \
  "Document ID" "Secret Key" >"$work/heard.txt" 2>"$work/listener.log" &
listener=$!
pids+=($listener)
start_app "$build/bundle"
find_window 60 || fail "no window titled Tarnwell"
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH" -eq 1280 ] && [ "$HEIGHT" -eq 720 ] || fail "window is ${WIDTH}x${HEIGHT}"
# Without a window manager the frame is the window itself: its corner is where the program put it.
[ "$X" -eq 10 ] && [ "$Y" -eq 10 ] || fail "the window's frame is at ($X,$Y), not (10,10)"
xprop -id "$window" _NET_WM_ICON >"$work/icon.txt"
grep -q 'Icon (48 x 48)' "$work/icon.txt" || fail "the window has no icon: $(head -c 100 "$work/icon.txt")"
xdotool windowfocus --sync "$window"
sleep 0.5
for _ in $(seq 100); do [ -s "$work/listening" ] && break; sleep 0.1; done
[ -s "$work/listening" ] || fail "the program is not on the accessibility bus"
shot "$work/empty.png"
ok "the credentials screen: 1280x720 at (10,10), its icon, on the accessibility bus"

echo "2b. A screen reader reads the credentials heading as a heading, before the form."
/usr/bin/python3 "$here/atspi_tree.py" tarnwell_software >"$work/tree.txt"
heading=$(grep -n $'^heading\t.*\tEnter Your Credentials$' "$work/tree.txt" | cut -d: -f1)
field=$(grep -n $'^text\t.*\tDocument ID$' "$work/tree.txt" | cut -d: -f1)
[ -n "$heading" ] && [ -n "$field" ] && [ "$heading" -lt "$field" ] ||
  fail "no heading before the form: $(head -c 600 "$work/tree.txt")"
ok "the heading, then the form"

echo "3. Keyboard only: ID, Enter, key, Tab to \"Get It\", Space; a screen reader hears the ID, not the key."
# The clipboard's owner is a program that does not answer (stopped, as a hung one): the open must
# not wait on it (the toolkit's own read waits five seconds for each of its requests).
printf 'before' | xclip -quiet -selection clipboard 2>/dev/null &
stopped_owner=$!
pids+=("$stopped_owner")
clipboard_holds before
kill -STOP "$stopped_owner"
# The key, as a user selects it in a message to paste it: the primary selection holds it.
printf '%s' "$(cat "$build/sample/key")" | xclip -selection primary
type_credentials tw-0001 "$(cat "$build/sample/key")"
shot "$shots/credentials.png"
sleep 0.5
kill -TERM "$listener"
wait "$listener" || fail "the listener on the accessibility bus failed"
# Only counts of the key's characters are printed, never the key.
grep -qx "Document ID: 7 changes, heard 'tw-0001'" "$work/heard.txt" ||
  fail "the Document ID was not heard as typed: $(sed -n 1p "$work/heard.txt")"
grep -qx "Secret Key: [1-9][0-9]* changes, [1-9][0-9]* characters, 0 of them the secret's" "$work/heard.txt" ||
  fail "the key field was heard wrong: $(sed -n 2p "$work/heard.txt")"
pressed=$(date +%s%N)
xdotool key Tab space
clipboard_holds " ."
waited=$((($(date +%s%N) - pressed) / 1000000))
kill -CONT "$stopped_owner"
[ "$waited" -lt 4000 ] || fail "the open waited ${waited} ms on a clipboard owner that does not answer"
[ "$(xclip -o -selection primary 2>/dev/null)" = "$(cat "$build/sample/key")" ] &&
  fail "the key is still in the primary selection once the document opened"
grep -q '^title: \[[0-9]* characters\]$' "$work/app.log" || fail "no record lines"
grep -q 'Lighthouse' "$work/app.log" && fail "a record value reached the console"
grep -q 'not a readable picture' "$work/app.log" && fail "a picture decode failed although the picture shows"
sleep 1
shot "$shots/document.png"
ok "keyboard only: the document opens, without waiting on a stopped clipboard owner, the key gone from the primary selection; a screen reader heard the ID, not the key"

echo "4. The picture fills the window's right half, the title and fields the left."
right=$(pixel "$shots/document.png" 960 200)
[ "$right" != "1A2229" ] && [ "$right" != "000000" ] || fail "right half shows no picture ($right)"
left=$(pixel "$shots/document.png" 5 700)
[ "$left" = "000000" ] || fail "the data panel's lower half is not black ($left)"
# The title line: white text on the black lower half of the panel.
title_white=$(convert "$shots/document.png" -crop 600x60+16+440 -fuzz 10% -fill black +opaque white \
  -format "%[fx:mean>0.01]" info:)
[ "$title_white" = "1" ] || fail "no title text on the panel"
ok "the picture fills the right half, the title stands on the left"

echo "5. Ctrl+S saves the picture, by keyboard, as the record carries it."
dialog_named() { # TITLE: waits for a visible window of that title
  for _ in $(seq 50); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}
answer_file_dialog() { # TITLE PATH: waits for the file dialog of that title and gives it PATH
  dialog_named "$1" || return 1
  sleep 0.3
  xdotool key ctrl+a
  xdotool type --delay 5 "$2"
  xdotool key Return
}
xdotool key ctrl+s
answer_file_dialog 'Save Picture' "$work/saved.png" || fail "Ctrl+S opened no save dialog"
for _ in $(seq 50); do [ -s "$work/saved.png" ] && break; sleep 0.1; done
cmp -s "$work/saved.png" "$build/sample/picture.png" || fail "the saved picture is not the record's picture"
xdotool windowfocus --sync "$window" 2>/dev/null || true
sleep 0.3
ok "Ctrl+S: the picture saved byte for byte as the record carries it"

echo "5a. On the document screen the focus is on the title; everything Tab reaches has a name."
/usr/bin/python3 "$here/atspi_tree.py" tarnwell_software >"$work/tree.txt"
grep -q $'\tfocused\tTitle$' "$work/tree.txt" || fail "the focus is not on the title: $(grep focused "$work/tree.txt")"
grep -qP '\t(focusable|focused)\t$' "$work/tree.txt" &&
  fail "a focusable object has no name: $(grep -P '\t(focusable|focused)\t' "$work/tree.txt" | tr '\n\t' '; ')"
# (A text's viewport, a filler, takes its focus state and its name.)
names=$(grep -P '\t(focusable|focused)\t' "$work/tree.txt" | grep -v '^filler' | cut -f3 | sort)
[ -z "$(uniq -d <<<"$names")" ] || fail "two focusable objects share a name: $(uniq -d <<<"$names")"
ok "the focus on the title, every focusable object named, no name twice"

echo "5b. Selected record text is a secret in the primary selection too, and goes with its screen."
xdotool mousemove 30 332 mousedown 1 mousemove 200 333 mousemove 400 334 mouseup 1 # over the title
sleep 0.3
targets=$(xclip -o -selection primary -t TARGETS 2>/dev/null || true)
grep -q 'x-kde-passwordManagerHint' <<<"$targets" || fail "the selection carries no secret hint: $targets"
grep -q 'text/html' <<<"$targets" && fail "the selection carries record text as HTML too"
xdotool key Escape # back to the credentials screen
sleep 0.5
xclip -o -selection primary -t TARGETS 2>/dev/null | grep -q 'x-kde-passwordManagerHint' &&
  fail "the selection outlived the document screen"
xdotool mousemove 300 420 click 1 key Tab Tab space # the document again
for _ in $(seq 50); do [ "$(grep -c '^title: ' "$work/app.log")" -ge 2 ] && break; sleep 0.1; done
sleep 0.5
ok "a selection carries the hint, no HTML, and is cleared when the document goes"

echo "5c. The whole picture: a double click shows it, 1 zooms to 100 %, Escape goes back; then by keyboard."
whole_picture_shown() { # the fitted picture leaves the view's background at the left edge, where the panel is black
  for _ in $(seq 30); do
    shot "$work/whole.png"
    [ "$(pixel "$work/whole.png" 5 700)" = "$1" ] && return 0
    sleep 0.1
  done
  return 1
}
xdotool mousemove 960 360 click --repeat 2 --delay 80 1
whole_picture_shown 1A2229 || fail "a double click on the picture did not show it whole"
[ "$(pixel "$work/whole.png" 100 360)" = "1A2229" ] || fail "the whole picture is not fitted to the window"
/usr/bin/python3 "$here/atspi_tree.py" tarnwell_software >"$work/tree.txt"
grep -q $'	focused	Whole picture$' "$work/tree.txt" || fail "the view is not focused: $(grep focused "$work/tree.txt")"
xdotool mousemove 0 0 key 1
sleep 0.3
shot "$work/zoomed.png"
[ "$(pixel "$work/zoomed.png" 100 360)" != "1A2229" ] || fail "1 did not show the picture at 100 %"
xdotool key Escape
whole_picture_shown 000000 || fail "Escape did not go back to the document screen"
xdotool key Return # the picture has the focus again
whole_picture_shown 1A2229 || fail "Enter on the focused picture did not show it whole"
xdotool key alt+Left
whole_picture_shown 000000 || fail "Alt+Left did not go back to the document screen"
grep -c 'popping "/detailedDocument' "$work/app.log" | grep -qx 1 || fail "the document screen went with the view"
xdotool mousemove 30 332 click 1 # the focus on the title again, for the next step
ok "the whole picture by mouse and keyboard, named and focused, and back to the document as it was"

echo "5d. Ctrl+Shift+S keeps a sealed copy, the body as served; the button under \"Get It\" opens it."
xdotool key ctrl+shift+s
answer_file_dialog 'Save Sealed Copy' "$work/kept.sealed" || fail "Ctrl+Shift+S opened no save dialog"
for _ in $(seq 50); do [ -s "$work/kept.sealed" ] && break; sleep 0.1; done
cmp -s "$work/kept.sealed" "$build/sample/root/tw-0001" || fail "the sealed copy is not the body as served"
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key Escape # back to the credentials screen, both fields as they were
sleep 0.5
opened=$(grep -c '^title: ' "$work/app.log")
xdotool mousemove 640 605 click 1 # "Open a sealed file…", under "Get It"
answer_file_dialog 'Open a Sealed File' "$work/kept.sealed" || fail "the button opened no file dialog"
for _ in $(seq 50); do [ "$(grep -c '^title: ' "$work/app.log")" -gt "$opened" ] && break; sleep 0.1; done
[ "$(grep -c '^title: ' "$work/app.log")" -gt "$opened" ] || fail "the sealed copy did not open"
grep -q 'the document was not opened' "$work/app.log" && fail "the sealed copy failed: $(grep 'not opened' "$work/app.log")"
xdotool windowfocus --sync "$window" 2>/dev/null || true
sleep 0.5
xdotool mousemove 30 332 click 1 # the focus on the title, for the next step
ok "a sealed copy saved byte for byte as served, and opened again from the credentials screen"

echo "6. Back (Shift+Tab from the title to the back button, Space): both fields still filled."
xdotool key shift+Tab space
sleep 1
shot "$work/back.png"
grep -q 'popping "/detailedDocument?imageBase64Stringed"' "$work/app.log" || fail "no pop in the router log"
grep -q 'Lighthouse\|tarnwell-sample-key' <(grep tarnwell.router "$work/app.log") && fail "a value reached the router log"
for crop in 600x30+60+405 600x30+60+489; do # inside the Document ID and Secret Key fields
  same=$(compare -metric AE "$work/empty.png[$crop]" "$work/back.png[$crop]" null: 2>&1 || true)
  [ "${same%% *}" != "0" ] || fail "a field is empty after going back ($crop)"
done
ok "back: both fields still filled"

echo "6b. A copied 20 MB picture: PNG and the hint alone, each read whole in a moment; the window answers meanwhile."
xdotool mousemove 300 420 click 1 key ctrl+a
xdotool type --delay 10 large
xdotool mousemove 300 504 click 1 key Tab space
for _ in $(seq 300); do [ "$(grep -c '^title: ' "$work/app.log")" -ge 3 ] && break; sleep 0.1; done
sleep 1
xdotool key ctrl+shift+c
copied_at=$(date +%s%N)
targets=""
for _ in $(seq 300); do
  targets=$(xclip -o -selection clipboard -t TARGETS 2>/dev/null || true)
  grep -qx 'image/png' <<<"$targets" && break
  sleep 0.1
done
grep -qx 'image/png' <<<"$targets" || fail "no image/png on the clipboard after Copy Picture: $(echo $targets)"
encoded=$((($(date +%s%N) - copied_at) / 1000000)) # the full decode and the PNG, off the UI thread
grep -qx 'x-kde-passwordManagerHint' <<<"$targets" || fail "the copied picture carries no secret hint"
[ "$(grep -c '^image/' <<<"$targets")" = 1 ] || fail "a copied picture offers more than PNG: $(echo $targets)"
# Every target read whole, one after the other, as a clipboard manager reads them.
started=$(date +%s%N)
figures=""
for target in $targets; do
  [ "$target" = MULTIPLE ] && continue # asks for the targets a property lists, not data of its own
  one=$(date +%s%N)
  bytes=$(timeout 20 xclip -o -selection clipboard -t "$target" 2>/dev/null | wc -c)
  figures+=" $target $bytes B in $((($(date +%s%N) - one) / 1000000)) ms;"
done
all_took=$((($(date +%s%N) - started) / 1000000))
# While the picture is read once more, a screen reader asks the window for its tree, which only a
# window that answers gives.
timeout 20 xclip -o -selection clipboard -t image/png >"$work/copied.png" &
reading=$!
asked=$(date +%s%N)
/usr/bin/python3 "$here/atspi_tree.py" tarnwell_software >"$work/tree-during.txt" 2>&1 ||
  fail "the screen reader's questions failed while the copy was read: $(head -c 300 "$work/tree-during.txt")"
answered=$((($(date +%s%N) - asked) / 1000000))
wait "$reading" || fail "reading the copied picture failed or timed out"
grep -q $'\tTitle$' "$work/tree-during.txt" ||
  fail "the window gave the screen reader no tree while its copy was read: $(head -c 300 "$work/tree-during.txt")"
[ "$(identify -format '%wx%h' "$work/copied.png")" = 2600x2600 ] || fail "the copied PNG is not the whole picture"
xdotool key Escape # back to the credentials screen
sleep 0.5
xdotool mousemove 300 420 click 1 key ctrl+a
xdotool type --delay 10 tw-0001
ok "a copied 20 MB picture: on the clipboard $encoded ms after Ctrl+Shift+C, as $(echo $targets); all read in $all_took ms ($figures ); the window answered a screen reader meanwhile in $answered ms"

echo "7. Failures say why under \"Error\": a wrong key, an unknown ID, the service stopped."
# Fields found by their place on the screen: the key field below the ID field (see the crops above).
retype() { # X Y TEXT: clicks into the field at (X, Y) and types TEXT over what it holds
  xdotool mousemove "$1" "$2" click 1
  xdotool key ctrl+a
  xdotool type --delay 10 "$3"
}
failure() { # NAME REASON: Tab to "Get It" from the key field, Space; the bar and its reason
  xdotool mousemove 300 504 click 1 key Tab space
  for _ in $(seq 100); do grep -qF "$2" "$work/app.log" && break; sleep 0.1; done
  grep -qF "the document was not opened: $2" "$work/app.log" ||
    grep -qF "the document was not fetched: $2" "$work/app.log" || fail "$1: the reason \"$2\" was not given"
  sleep 0.3
  shot "$shots/failure-$1.png"
  # The bar's red runs from the bottom edge up past its first line: a second line stands in it.
  [ "$(pixel "$shots/failure-$1.png" 5 $((HEIGHT - 5)))" = "FF5963" ] || fail "$1: no error bar"
  [ "$(pixel "$shots/failure-$1.png" 5 $((HEIGHT - 55)))" = "FF5963" ] || fail "$1: the bar has no reason line"
}
retype 300 504 "not-the-key"
failure wrong-key "Wrong key, or the document is damaged."
retype 300 420 "no-such-document"
retype 300 504 "$(cat "$build/sample/key")"
failure unknown-id "No document with this ID."
kill "$serve"
wait "$serve" 2>/dev/null || true
failure service-stopped "Cannot reach the storage service: the connection was refused."
ok "three failures, each with its reason"

echo "8. Closing the window ends the program with exit code 0."
closes_cleanly "$app"
ok "closing the window: exit code 0"
finish
