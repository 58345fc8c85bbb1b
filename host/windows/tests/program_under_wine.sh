#!/usr/bin/env bash
# The real Windows program under Wine, in a private Wine prefix and a private X server, against
# the Linux build's local storage service with the sample document, and a user's keyboard
# through xdotool: the whole road, the picture, the clipboard, a wrong key, closing, a missing
# application library, and the first size at 144 DPI on a large and on a small screen.
# Usage: program_under_wine.sh LINUX_BUILD_DIR WINDOWS_BUILD_DIR [SCREENSHOT_DIR]
# With SCREENSHOT_DIR, the screenshots of both screens are kept there (windows-credentials.png,
# windows-document.png).
set -euo pipefail
build=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
bundle=$windows/bundle
shots=${3:-}

if [ ! -f "$bundle/data/app.so" ] || [ ! -f "$bundle/vellum_engine.dll" ]; then
  cat >&2 <<EOF
################################################################################
FAIL: the real Windows program was not built: no toolkit for Windows was found.
Make it ready with
    scripts/build-windows-deps
(seconds from the prebuilt archive in ../shared/windows-deps; without that archive it
rebuilds the toolkit from Debian's sources, about 35 minutes on two cores), then run
scripts/test again. To build and test without Windows at all, configure with
-DTARNWELL_BUILD_WINDOWS=OFF.
################################################################################
EOF
  exit 1
fi

. "$(dirname "$0")/../../../tests/lib/harness.sh"
show_logs=yes
start_xvfb 2200x1300
wine_prefix
# The sample document, and one with a 20 MB picture (incompressible noise) under the same key.
mkdir -p "$work/root"
cp "$build/sample/root/"* "$work/root/"
seal_large_record large "$build/sample/key" "$work/root/large"
start_serve "$work/root"

# The program as it ships, in a folder of the prefix's C: drive.
app=$WINEPREFIX/drive_c/Tarnwell
cp -r "$bundle" "$app"
send_message() { wine "$windows/host-tests/send_message.exe" "$@"; }

start_program() { # the program's folder
  (cd "$1" && TARNWELL_STORAGE_ORIGIN=$origin exec wine tarnwell_software.exe >"$work/app.log" 2>&1) &
  program=$!
  pids+=($program)
  find_window 60 || fail "no window titled Tarnwell"
  for _ in $(seq 100); do credentials_shown "$work/start.png" && break; sleep 0.2; done
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  sleep 0.5
  eval "$(xdotool getwindowgeometry --shell "$window")"
}

echo "1. A missing application library ends the program with exit code 1 and the failure line."
broken=$WINEPREFIX/drive_c/Broken
cp -r "$bundle" "$broken"
rm "$broken/data/app.so"
broken_program() (cd "$broken" && timeout 60 wine tarnwell_software.exe)
fails_without_app_library broken_program

echo "2. Keyboard only: ID, Enter, key, Tab to \"Get It\", Space."
start_program "$app"
[ -n "$shots" ] && mkdir -p "$shots"
printf 'before' | xclip -selection clipboard
type_credentials tw-0001 "$(cat "$build/sample/key")" 20
sleep 0.3
[ -n "$shots" ] && shot "$shots/windows-credentials.png"
xdotool key Tab space
clipboard_holds " ."
ok "the clipboard holds \" .\" (read from the X side)"
# Wine keeps no window out of captures: the program asked, goes on, and says so once.
[ "$(grep -c 'cannot be kept out of screen captures' "$work/app.log")" = 1 ] ||
  fail "no one line about screen captures on standard error: $(head -c 300 "$work/app.log")"
ok "screen-capture protection asked for; Wine refuses, said once, the program goes on"

echo "3. The picture fills the window's right half, the fields the left."
sleep 1.5
shot "$work/document.png"
[ -n "$shots" ] && cp "$work/document.png" "$shots/windows-document.png"
# The sample picture is a drawing: across the right half, many colours and none of them the
# panel's black; the left half's lower part is the panel's black.
right_colours=$(convert "$work/document.png" -crop "$((WIDTH / 2 - 20))x$((HEIGHT - 40))+$((WIDTH / 2 + 10))+20" \
  +repage -colors 256 -unique-colors -format "%w" info:)
[ "$right_colours" -gt 20 ] || fail "the right half shows no picture ($right_colours colours)"
for x in $((WIDTH / 2 + 10)) $((WIDTH * 3 / 4)) $((WIDTH - 10)); do
  for y in 10 $((HEIGHT / 2)) $((HEIGHT - 10)); do
    [ "$(pixel "$work/document.png" "$x" "$y")" != "000000" ] || fail "the picture leaves ($x, $y) black"
  done
done
[ "$(pixel "$work/document.png" 5 $((HEIGHT - 20)))" = "000000" ] || fail "the data panel's lower half is not black"
ok "the picture fills the right half (${WIDTH}x${HEIGHT} window, $right_colours colours there)"

# get_it_button FILE: the "Get It" button in a screenshot of the credentials screen, as its box
# (WxH+X+Y), its middle's x and its bottom's y: the accent colour in the window's lower half (the
# logo above has it too; so has a focused field's outline, which ends above the button's bottom).
get_it_button() {
  convert "$1" -crop "${WIDTH}x$((HEIGHT / 2))+0+$((HEIGHT / 2))" -fill black -fuzz 3% +opaque "#4B39EF" \
    -fill white -opaque "#4B39EF" -trim -format "%wx%h+%[fx:page.x]+%[fx:page.y] %[fx:page.x+w/2] %[fx:page.y+h]" info:
}

echo "3b. Copies carry Windows' privacy formats under their own names, as a Windows program reads them."
clipboard() { wine "$windows/host-tests/clipboard_formats.exe" | tr -d '\r'; }
hints_ok() { # LISTING
  local name
  for name in ExcludeClipboardContentFromMonitorProcessing CanIncludeInClipboardHistory CanUploadToCloudClipboard; do
    grep -qx "$name 0" <<<"$1" || fail "no $name format of value 0 on the clipboard: $(echo $1)"
  done
}
xdotool key ctrl+a ctrl+c # the focus is on the title
clipboard_holds "Lighthouse at Tarn Point"
hints_ok "$(clipboard)"
ok "a copied title: the three formats, each 0"
xdotool key ctrl+shift+c
for _ in $(seq 50); do listing=$(clipboard); grep -qx "CF_8" <<<"$listing" && break; sleep 0.2; done
grep -qx "CF_8" <<<"$listing" || fail "no picture (CF_DIB) on the clipboard after Copy Picture: $(echo $listing)"
grep -qx "PNG" <<<"$listing" || fail "no PNG on the clipboard after Copy Picture: $(echo $listing)"
hints_ok "$listing"
# Nothing else of a picture: PNG, CF_DIB and what Windows makes of it (CF_BITMAP 2, CF_DIBV5 17),
# the hints, and the system's own bookkeeping of a copy.
others=$(grep -vxE 'PNG|CF_(2|8|17)|(ExcludeClipboardContentFromMonitorProcessing|CanIncludeInClipboardHistory|CanUploadToCloudClipboard) 0|DataObject|Ole Private Data|Wine Marshalled DataObject' <<<"$listing" || true)
[ -z "$others" ] || fail "a copied picture offers more formats: $(echo $others)"
started=$(date +%s%N)
wine "$windows/host-tests/clipboard_formats.exe" --read-all | tr -d '\r' >"$work/read-all.txt"
took=$((($(date +%s%N) - started) / 1000000))
grep -qE '^PNG [1-9]' "$work/read-all.txt" && grep -qE '^CF_8 [1-9]' "$work/read-all.txt" ||
  fail "a format of the picture reads empty: $(cat "$work/read-all.txt" | tr '\n' ' ')"
ok "a copied picture: PNG, CF_DIB and the three formats, each 0, nothing else; every format read in $took ms ($(tr '\n' ' ' <"$work/read-all.txt"))"
sleep 31
listing=$(clipboard)
! grep -q "CanIncludeInClipboardHistory\|CF_8" <<<"$listing" || fail "the copy is still there after 30 s: $(echo $listing)"
ok "30 s later the clipboard holds none of it"

echo "3c. The screen lock (WTS_SESSION_LOCK) takes the document away and empties the key."
send_message lock || fail "no window listens for session notifications"
for _ in $(seq 50); do credentials_shown "$work/locked.png" && break; sleep 0.2; done
credentials_shown "$work/locked.png" || fail "the document screen stayed after the lock"
# "Get It" again (a click, from wherever the focus is): the emptied key fails, it does not open.
read -r _ button_x button_bottom <<<"$(get_it_button "$work/locked.png")"
xdotool mousemove --window "$window" "$button_x" $((button_bottom - 10)) click 1 # clear of a focused field's outline
for _ in $(seq 60); do
  shot "$work/after-lock.png"
  [ "$(pixel "$work/after-lock.png" 5 $((HEIGHT - 5)))" = "FF5963" ] && break
  sleep 0.1
done
[ "$(pixel "$work/after-lock.png" 5 $((HEIGHT - 5)))" = "FF5963" ] || fail "\"Get It\" after the lock did not fail"
ok "after the lock: the credentials screen, and the key is gone"
xdotool mousemove 0 0 # off the button, whose colour the later steps measure

echo "4. Closing the window ends the program with exit code 0."
closes_cleanly "$program"
ok "closing the window: exit code 0"

echo "4b. Closing the window takes its copies off the clipboard; another program's copy stays."
start_program "$app"
type_credentials tw-0001 "$(cat "$build/sample/key")" 20
xdotool key Tab space
sleep 1.5
xdotool key ctrl+a ctrl+c # the focus is on the title
clipboard_holds "Lighthouse at Tarn Point"
xdotool key ctrl+shift+c
for _ in $(seq 50); do listing=$(clipboard); grep -qx "CF_8" <<<"$listing" && break; sleep 0.2; done
grep -qx "CF_8" <<<"$listing" || fail "no picture on the clipboard after Copy Picture: $(echo $listing)"
closes_cleanly "$program"
listing=$(clipboard)
! grep -q "CanIncludeInClipboardHistory\|^CF_" <<<"$listing" ||
  fail "copies of ours are left after the program ended: $(echo $listing)"
ok "after closing: none of the copies is left"
start_program "$app"
printf 'theirs' | xclip -selection clipboard
closes_cleanly "$program"
clipboard_holds "theirs"
ok "after closing: another program's copy stays"

echo "4b2. A copied 20 MB picture: every format read whole from the Windows side at once; the window answers meanwhile."
start_program "$app"
type_credentials large "$(cat "$build/sample/key")" 20
xdotool key Tab space
for _ in $(seq 300); do grep -q '^title: ' "$work/app.log" && break; sleep 0.1; done
sleep 1
xdotool key ctrl+shift+c
for _ in $(seq 100); do listing=$(clipboard); grep -qx "PNG" <<<"$listing" && break; sleep 0.2; done
grep -qx "PNG" <<<"$listing" && grep -qx "CF_8" <<<"$listing" || fail "no PNG and CF_DIB after Copy Picture: $(echo $listing)"
started=$(date +%s%N)
wine "$windows/host-tests/clipboard_formats.exe" --read-all | tr -d '\r' >"$work/read-all.txt" &
reading=$!
sleep 0.2 # the reader under way
asked=$(date +%s%N)
send_message ping || fail "the window did not answer WM_NULL within 5 s while its copy was read"
answered=$((($(date +%s%N) - asked) / 1000000))
wait "$reading"
took=$((($(date +%s%N) - started) / 1000000))
grep -qE '^PNG [0-9]{8}' "$work/read-all.txt" && grep -qE '^CF_8 [0-9]{8}' "$work/read-all.txt" ||
  fail "the large picture's formats did not read whole: $(tr '\n' ' ' <"$work/read-all.txt")"
closes_cleanly "$program"
ok "every format of a 20 MB picture's copy read in $took ms ($(tr '\n' ' ' <"$work/read-all.txt")); WM_NULL answered in $answered ms meanwhile (with Wine's start)"

echo "4c. Every window of ours is asked to stay out of captures: the main window and the save dialog."
# Wine's stand-in for the call writes one line per call, with the window's handle.
WINEDEBUG=-all,fixme+win start_program "$app"
type_credentials tw-0001 "$(cat "$build/sample/key")" 20
xdotool key Tab space
sleep 1.5
xdotool key ctrl+s
dialog=""
for _ in $(seq 50); do
  dialog=$(send_message handle "Save Picture" | tr -d '\r' || true)
  [ -n "$dialog" ] && break
  sleep 0.2
done
[ -n "$dialog" ] || fail "Ctrl+S showed no save dialog"
sleep 0.5
main=$(send_message handle Tarnwell | tr -d '\r')
asked_for() { # HANDLE: the call was made for that window
  local handle
  for handle in $(sed -n 's/.*SetWindowDisplayAffinity (\([0-9A-Fa-f]*\), 17).*/\1/p' "$work/app.log"); do
    [ $((16#$handle)) -eq "$1" ] && return 0
  done
  return 1
}
asked_for "$main" || fail "the main window was not asked to stay out of captures"
asked_for "$dialog" || fail "the save dialog was not asked to stay out of captures: $(grep -c SetWindowDisplayAffinity "$work/app.log") calls"
[ "$(grep -c 'cannot be kept out of screen captures' "$work/app.log")" = 1 ] || fail "the refusal was not said once"
xdotool key Escape
sleep 0.5
closes_cleanly "$program"
ok "the main window and the save dialog asked for ($(grep -c SetWindowDisplayAffinity "$work/app.log") calls in all); the refusal said once"

echo "5. Failures show \"Error\" and why: a wrong key, an unknown ID, the service stopped."
failure() { # ID KEY WHAT NAME
  start_program "$app"
  type_credentials "$1" "$2" 20
  xdotool key Tab space
  found=""
  for _ in $(seq 60); do
    shot "$work/error.png"
    # Red from the bottom edge up past the bar's first line: the reason's line stands in it.
    [ "$(pixel "$work/error.png" 5 $((HEIGHT - 5)))" = "FF5963" ] &&
      [ "$(pixel "$work/error.png" 5 $((HEIGHT - 55)))" = "FF5963" ] && found=yes && break
    sleep 0.1
  done
  [ -n "$found" ] || fail "no error bar with a reason at the bottom of the window ($3)"
  # The reason's line alone, to tell the failures apart (the log does not reach us under Wine).
  convert "$work/error.png" -crop "$((WIDTH / 2))x20+0+$((HEIGHT - 28))" +repage "$work/reason-$4.png"
  closes_cleanly "$program"
  ok "$3"
}
differ() { # two failures' reason lines
  local same
  same=$(compare -metric AE "$work/reason-$1.png" "$work/reason-$2.png" null: 2>&1 || true)
  [ "${same%% *}" != "0" ] || fail "the reasons of \"$1\" and \"$2\" look the same"
}
failure tw-0001 not-the-key "a wrong key" wrong-key
failure no-such-document "$(cat "$build/sample/key")" "an unknown ID" unknown-id
kill "$serve"
wait "$serve" 2>/dev/null || true
failure tw-0001 "$(cat "$build/sample/key")" "the service stopped" refused
differ wrong-key unknown-id
differ unknown-id refused
differ wrong-key refused
ok "three different reasons"
start_serve "$work/root" --port "${origin##*:}"

echo "5b. Escape calls off a fetch the service never answers, on the mouse road (no widget focused)."
python3 -c '
import socket, sys
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(8)
print(server.getsockname()[1], flush=True)
held = []
while True:
    held.append(server.accept())  # never answers
' >"$work/silent-port" &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/silent-port" ] && break; sleep 0.1; done
serving_origin=$origin
origin=http://127.0.0.1:$(cat "$work/silent-port")
start_program "$app"
origin=$serving_origin
type_credentials tw-0001 "$(cat "$build/sample/key")" 20
xdotool key Return # in the key field Enter releases the focus
sleep 0.5
shot "$work/idle.png"
read -r region button_x button_bottom <<<"$(get_it_button "$work/idle.png")"
convert "$work/idle.png" -crop "$region" +repage "$work/button-idle.png"
button_differs() { # from its idle look, in pixels
  shot "$work/now.png"
  convert "$work/now.png" -crop "$region" +repage "$work/button-now.png"
  local difference
  difference=$(compare -metric AE "$work/button-idle.png" "$work/button-now.png" null: 2>&1 || true)
  echo "${difference%% *}"
}
xdotool mousemove --window "$window" "$button_x" $((button_bottom - 10)) click 1 mousemove 0 0
sleep 1
[ "$(button_differs)" -gt 50 ] || fail "\"Get It\" shows no fetch under way"
xdotool key Escape
for _ in $(seq 50); do [ "$(button_differs)" -le 50 ] && break; sleep 0.1; done
[ "$(button_differs)" -le 50 ] || fail "Escape did not call the fetch off"
closes_cleanly "$program"
ok "Escape with no widget focused calls the fetch off at once"

echo "6. A font change reloads the fonts: the text is drawn as before; the program goes on."
# Also: reading the desktop's light/dark setting and the preferences makes no registry key.
personalize='HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize'
wine reg delete "$personalize" /f >/dev/null 2>&1 || true
wine reg delete 'HKCU\Software\tarnwell' /f >/dev/null 2>&1 || true
start_program "$app"
! wine reg query "$personalize" >/dev/null 2>&1 || fail "starting made the Personalize key"
! wine reg query 'HKCU\Software\tarnwell' >/dev/null 2>&1 || fail "starting made the preferences key"
shot "$work/fonts-before.png"
send_message fontchange || fail "no window to send WM_FONTCHANGE to"
sleep 1
shot "$work/fonts-after.png"
difference=$(compare -metric AE "$work/fonts-before.png" "$work/fonts-after.png" null: 2>&1 || true)
# Only the text caret may have blinked meanwhile (a line of some 20 pixels); text in another font
# would change thousands.
[ "${difference%% *}" -le 50 ] || fail "the screen changed after a font change (${difference%% *} pixels)"
ok "font change: same text after the reload"

echo "7. The desktop's light/dark setting is followed live (the registry and its change message)."
# The fields' outline takes the theme's "alternate" colour: E0E3E7 in the light set, 262D34 in the dark.
theme() {
  shot "$work/theme.png"
  local colour
  for colour in E0E3E7 262D34; do
    [ "$(convert "$work/theme.png" -fill black +opaque "#$colour" -fill white -opaque "#$colour" \
         -format '%[fx:round(mean*w*h)]' info:)" -gt 100 ] && echo "$colour"
  done
}
switch_to() { # 1 light, 0 dark
  wine reg add "$personalize" /v AppsUseLightTheme /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  send_message colorset
  sleep 1
}
[ "$(theme)" = "E0E3E7" ] || fail "the program does not start light ($(theme))"
switch_to 0
[ "$(theme)" = "262D34" ] || fail "not dark after the switch to dark ($(theme))"
switch_to 1
[ "$(theme)" = "E0E3E7" ] || fail "not light again after the switch back ($(theme))"
closes_cleanly "$program"
ok "light/dark followed live: light, dark, light"

echo "8. At 144 DPI the window is 1.5 times as large, and so is what it shows."
button_height() { # the "Get It" button's height and the focused field's outline, in pixels, at x = 100
  convert "$1" -crop "1x${HEIGHT}+100+0" +repage -fill black -fuzz 3% +opaque "#4B39EF" \
    -fill white -opaque "#4B39EF" -format "%[fx:round(mean*h)]" info:
}
start_program "$app"
normal_width=$WIDTH normal_height=$HEIGHT normal_button=$(button_height "$work/start.png")
closes_cleanly "$program"
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
wineserver -k || true
wineserver -w || true
start_program "$app"
large_button=$(button_height "$work/start.png")
# The outer size is 1920 x 1080; the client area is that less the frame, which grows too.
[ "$WIDTH" -ge 1880 ] && [ "$WIDTH" -le 1920 ] && [ "$HEIGHT" -ge 1000 ] && [ "$HEIGHT" -le 1080 ] ||
  fail "at 144 DPI the window is ${WIDTH}x${HEIGHT} (at 96 DPI ${normal_width}x${normal_height})"
[ $((large_button * 2)) -ge $((normal_button * 3 - 4)) ] && [ $((large_button * 2)) -le $((normal_button * 3 + 4)) ] ||
  fail "the button is $large_button pixels high at 144 DPI, $normal_button at 96"
closes_cleanly "$program"
ok "144 DPI: window ${WIDTH}x${HEIGHT} (${normal_width}x${normal_height} at 96), button ${large_button} px (${normal_button})"

echo "9. At 144 DPI on a 1600 x 900 screen the first window fits the screen."
wineserver -k || true
wineserver -w || true
rm -f "$work/display" # a second X server, with a smaller screen
start_xvfb 1600x900
start_program "$app"
[ $((X + WIDTH)) -le 1600 ] && [ $((Y + HEIGHT)) -le 900 ] && [ "$WIDTH" -ge 1400 ] && [ "$HEIGHT" -ge 750 ] ||
  fail "on a 1600 x 900 screen the window is ${WIDTH}x${HEIGHT} at ($X, $Y)"
closes_cleanly "$program"
ok "144 DPI on 1600 x 900: window ${WIDTH}x${HEIGHT} at ($X, $Y)"

finish
