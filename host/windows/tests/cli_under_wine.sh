#!/usr/bin/env bash
# The command's tests (tests/cli) against tarnwell.exe under Wine, in a private Wine prefix: the
# same files in, the same text out, the same exit codes as on Linux.
# Usage: cli_under_wine.sh LINUX_BUILD_DIR WINDOWS_BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
[ -f "$windows/bundle/tarnwell.exe" ] || {
  echo "FAIL: no tarnwell.exe: the real Windows program was not built (see WindowsProgramUnderWine)" >&2
  exit 1
}
. "$(dirname "$0")/../../../tests/lib/harness.sh"
wine_prefix
printf '#!/bin/sh\nexec wine "%s" "$@"\n' "$windows/bundle/tarnwell.exe" >"$work/tarnwell"
chmod +x "$work/tarnwell"
# Its icon, version information and manifest, read back by Windows' own calls.
timeout 120 wine "$windows/host-tests/resources_test.exe" "Z:$windows/bundle/tarnwell.exe"
# Not the key-file case built on a Unix FIFO and /dev/zero: no Windows program has such files.
TARNWELL_CLI=$work/tarnwell "$build/tests/cli_tests" --gtest_filter=-Cli.TheKeyIsTheFirstLineAndNothingFurther
