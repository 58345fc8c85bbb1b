#!/usr/bin/env bash
# The installer under Wine, in a private Wine prefix and a private X server: a silent per-user
# install, its Start-menu shortcut and programs-list entry, the installed program starting and
# closing, a silent uninstall that leaves nothing of it behind but a theme the user chose, and an
# install by hand whose last page starts the program.
# Usage: installer_under_wine.sh LINUX_BUILD_DIR WINDOWS_BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
setup=$(find "$windows/package" -maxdepth 1 -name 'tarnwell-*-windows-x64-setup.exe' 2>/dev/null | head -1 || true)
if [ -z "$setup" ]; then
  echo "FAIL: no installer in $windows/package: the real Windows program was not built (see WindowsProgramUnderWine)" >&2
  exit 1
fi
version=$(basename "$setup" | sed 's/^tarnwell-\(.*\)-windows-x64-setup\.exe$/\1/')

. "$(dirname "$0")/../../../tests/lib/harness.sh"
start_xvfb 1400x800
wine_prefix

key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarnwell'
users=$WINEPREFIX/drive_c/users

echo "1. A silent install (/S) into the user's own programs folder."
timeout 120 wine "$setup" /S || fail "the installer ended with exit code $?"
program=$(find "$users" -path '*/AppData/Local/Programs/Tarnwell/tarnwell_software.exe' | head -1)
[ -n "$program" ] || fail "no tarnwell_software.exe in the user's programs folder"
installed=$(dirname "$program")
for file in vellum_engine.dll link_opener.dll Qt6Core.dll platforms/qwindows.dll data/app.so \
            data/vellum_assets/images/locationIcon.png licenses/Qt-LGPL-3.0.txt uninstall.exe; do
  [ -f "$installed/$file" ] || fail "the install lacks $file"
done
ok "installed into ${installed#"$WINEPREFIX/"}"
shortcut=$(find "$users" -path '*/Start Menu/Programs/Tarnwell/Tarnwell.lnk' | head -1)
[ -n "$shortcut" ] || fail "no Start-menu shortcut"
grep -qa 'tarnwell_software.exe' "$shortcut" || fail "the shortcut does not name the program"
ok "Start-menu shortcut to the program"
wine reg query "$key" /v DisplayVersion 2>/dev/null | grep -q "$version" || fail "no programs-list entry for $version"
# The size it shows, in KiB, is the folder's.
estimated=$(($(wine reg query "$key" /v EstimatedSize 2>/dev/null | tr -d '\r' | awk '$1 == "EstimatedSize" {print $3}')))
actual=$(du -sk --apparent-size "$installed" | cut -f1)
[ $((estimated * 10)) -ge $((actual * 9)) ] && [ $((estimated * 10)) -le $((actual * 11)) ] ||
  fail "the programs list gives $estimated KiB for a folder of $actual KiB"
ok "programs-list entry, version $version, $estimated KiB"

echo "2. The installed program starts, shows its window and ends with exit code 0 when closed."
(cd "$installed" && exec wine tarnwell_software.exe >"$work/app.log" 2>&1) &
app=$!
pids+=($app)
find_window 60 || fail "the installed program opened no window"
sleep 1
closes_cleanly "$app"
ok "the installed program runs and closes with exit code 0"

echo "3. A silent uninstall removes the program, the shortcut, the entry and what the program left empty."
uninstall() {
  wine "$installed/uninstall.exe" /S
  # The uninstaller runs on from a copy of itself: wait for it to finish.
  for _ in $(seq 150); do [ ! -e "$installed" ] && break; sleep 0.2; done
  wineserver -w
}
preferences='HKCU\Software\tarnwell\preferences'
uninstall
[ ! -e "$installed" ] || fail "the install folder is still there: $(find "$installed" | head -5)"
[ ! -e "$shortcut" ] || fail "the shortcut is still there"
! wine reg query "$key" >/dev/null 2>&1 || fail "the programs-list entry is still there"
! wine reg query 'HKCU\Software\tarnwell' >/dev/null 2>&1 || fail "the program's registry key is still there"
leftover=$(find "$users" -ipath '*/AppData/*tarnwell*' | head -3)
[ -z "$leftover" ] || fail "left behind: $leftover"
ok "uninstalled without a trace"

echo "4. A theme the user chose outlives an uninstall."
timeout 120 wine "$setup" /S || fail "the installer ended with exit code $?"
wine reg add "$preferences" /v __theme_mode__ /t REG_SZ /d true /f >/dev/null 2>&1
uninstall
[ ! -e "$installed" ] || fail "the install folder is still there"
wine reg query "$preferences" /v __theme_mode__ 2>/dev/null | grep -q true || fail "the chosen theme is gone"
ok "the chosen theme stays"

echo "5. An install by hand: Enter takes the pages' own buttons, and the last page's Finish starts the program."
installer_window() { xdotool search --onlyvisible --name '^Tarnwell Setup' 2>/dev/null | head -1; }
(wine "$setup" >"$work/setup.log" 2>&1) &
pids+=($!)
for _ in $(seq 150); do setup_window=$(installer_window) && [ -n "$setup_window" ] && break; sleep 0.2; done
[ -n "${setup_window:-}" ] || fail "the installer showed no window"
xdotool windowfocus --sync "$setup_window" 2>/dev/null || true
xdotool key --window "$setup_window" Return # the folder page: Install
for _ in $(seq 300); do [ -f "$installed/uninstall.exe" ] && break; sleep 0.2; done
[ -f "$installed/uninstall.exe" ] || fail "the install by hand put nothing in place"
sleep 2 # the last page comes once the files are in
setup_window=$(installer_window)
xdotool windowfocus --sync "$setup_window" 2>/dev/null || true
xdotool key --window "$setup_window" Return # the last page: Finish, "Start Tarnwell" checked
find_window 60 || fail "Finish did not start the program"
ok "the last page's Finish starts the installed program"
"$build/tests/close_window" "$window"
for _ in $(seq 100); do xdotool search --onlyvisible --name '^Tarnwell$' >/dev/null 2>&1 || break; sleep 0.2; done
uninstall

finish
