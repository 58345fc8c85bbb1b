#!/usr/bin/env bash
# Times `tarnwell open` of a record carrying a 20 MiB picture from `tarnwell serve` on loopback,
# writing the picture, next to the same job done with standard tools:
# curl | base64 -d | openssl enc -d -aes-256-cbc | jq | base64 -d.
# Usage: bench/open_vs_tools.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build/release}
runs=${2:-5}
tarnwell=$build/cli/tarnwell
work=$(mktemp -d)
. "$(dirname "$0")/common.sh"

make_large_record
mkdir "$work/root"
cp "$work/body" "$work/root/large"
"$tarnwell" serve --root "$work/root" >"$work/serve.log" &
serve=$!
trap 'kill $serve; wait $serve 2>/dev/null; rm -rf "$work"' EXIT
until grep -q Listening "$work/serve.log"; do sleep 0.1; done
origin=$(sed -n 's/^Listening on //p' "$work/serve.log")
iv=$(body_iv_hex)

measure "tarnwell open --picture" \
  "TARNWELL_STORAGE_ORIGIN=$origin '$tarnwell' open large --key-file '$work/key' --picture '$work/out.bin'"
cmp "$work/out.bin" "$work/picture" && echo "  (picture written intact)"
open_median=$median open_peak=$peak
measure "curl | base64 -d | openssl | jq | base64 -d" \
  "curl -sf '$origin/files/large' | tail -c +4 | head -c -2 | cut -d: -f2 | base64 -d \
   | openssl enc -d -aes-256-cbc -K $hexkey -iv $iv | jq -r .imageBase64Stringed | base64 -d >'$work/tools.bin'"
cmp "$work/tools.bin" "$work/picture" && echo "  (picture written intact)"
ratio "tarnwell open --picture" "$open_median" "$median" "$open_peak"
