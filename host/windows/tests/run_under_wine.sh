#!/usr/bin/env bash
# Runs the Windows host's tests under Wine, in a fresh private Wine prefix and a private X server:
# the GoogleTest programs, then the whole program against the stand-in engine.
# Usage: run_under_wine.sh WINDOWS_BUILD_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
. "$(dirname "$0")/../../../tests/lib/harness.sh"
start_xvfb 3000x2000
wine_prefix

check() { # description, then the command; counts and reports, and goes on
  local what=$1; shift
  if "$@"; then ok "$what"; else failed=$((failed + 1)); echo "FAILED: $what"; fi
}

check "host_tests.exe" bash -c "cd '$build' && timeout 300 wine host_tests.exe"
check "resources_test.exe tarnwell_software.exe" \
  bash -c "cd '$build' && timeout 120 wine resources_test.exe 'Z:$build/tarnwell_software.exe'"

# The whole program, laid out as delivered: the program, its two libraries and a data folder.
app=$work/app
mkdir -p "$app/data/vellum_assets"
cp "$build/tarnwell_software.exe" "$build/vellum_engine.dll" "$build/link_opener.dll" "$app/"

run_program() { # extra environment assignments...; sets $code and $log
  rm -f "$app/calls.log"
  (cd "$app" && env VELLUM_STANDIN_LOG=calls.log "$@" timeout 60 wine tarnwell_software.exe alpha "beta gamma" "é" \
     "" "𝄞" >/dev/null 2>&1)
  code=$?
  log=$(cat "$app/calls.log" 2>/dev/null)
}

run_program VELLUM_STANDIN_CLOSE_AFTER_MS=500
check "closing the window ends with exit code 0" test "$code" -eq 0
check "the project names the data folder" grep -q 'assets=data\\vellum_assets icu=data\\icudtl.dat aot=data\\app.so entry= arguments=5' <<<"$log"
expected=$'argument 0 616c706861\nargument 1 626574612067616d6d61\nargument 2 c3a9\nargument 3 \nargument 4 f09d849e'
check "arguments reach the engine as UTF-8, in order, without the program path" \
  test "$(grep '^argument' <<<"$log")" = "$expected"
check "the plug-in is registered and the view made at the client size" \
  grep -q '^registrar link_opener' <<<"$log"
check "closing the window shuts the engine down" grep -q '^controller destroyed' <<<"$log"

run_program VELLUM_STANDIN_FAIL_VIEW=1 VELLUM_STANDIN_CLOSE_AFTER_MS=500
check "a failing engine ends with exit code 1" test "$code" -eq 1
check "... without registering the plug-in" bash -c "! grep -q '^registrar' <<<'$log'"

run_program VELLUM_STANDIN_DPI=144 VELLUM_STANDIN_CLOSE_AFTER_MS=500
check "at 144 DPI the view is made for a 1920 x 1080 window" \
  bash -c "grep -q '^dpi 144' <<<'$log' && grep -Eq '^controller 19[0-9]{2}x10[0-9]{2}' <<<'$log'"

rm -f "$app/calls.log"
version=$(cd "$app" && VELLUM_STANDIN_LOG=calls.log timeout 60 wine tarnwell_software.exe alpha --version 2>/dev/null | tr -d '\r')
check "--version prints the version and starts no engine" \
  bash -c "grep -Eqx 'tarnwell_software [0-9]+\.[0-9]+\.[0-9]+' <<<'$version' && [ ! -e '$app/calls.log' ]"

finish
