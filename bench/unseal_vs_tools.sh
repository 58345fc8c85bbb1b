#!/usr/bin/env bash
# Times `tarnwell unseal` (and `unseal | field`) on a body carrying a 20 MB picture, next to the
# same job done with standard tools: base64 -d | openssl enc -d -aes-256-cbc | jq.
# Usage: bench/unseal_vs_tools.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build/release}
runs=${2:-5}
tarnwell=$build/cli/tarnwell
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

key=bench-secret
printf '%s\n' "$key" >"$work/key"
head -c $((20 << 20)) /dev/urandom | base64 -w0 >"$work/picture.b64"
{
  printf '{"uid":"bench","title":"Large","description":"d","location":"l","createdTime":"2026-01-01","imageBase64Stringed":"'
  cat "$work/picture.b64"
  printf '"}'
} >"$work/record.json"
"$tarnwell" seal --key-file "$work/key" "$work/record.json" >"$work/body"
echo "body: $(stat -c %s "$work/body") bytes, record: $(stat -c %s "$work/record.json") bytes"

# The standard tools need the raw hex key and IV, and the two Base64 pieces on their own.
hexkey=$(printf '%-32s' "$key" | od -An -tx1 | tr -d ' \n')
payload() { tail -c +4 "$work/body" | head -c -2; }

measure() { # name command...
  local name=$1; shift
  local best=999999 peak=0
  for _ in $(seq "$runs"); do
    /usr/bin/time -f '%e %M' -o "$work/time" bash -c "$*" >/dev/null
    read -r secs kib <"$work/time"
    best=$(awk -v a="$best" -v b="$secs" 'BEGIN{print (b<a)?b:a}')
    [ "$kib" -gt "$peak" ] && peak=$kib
  done
  printf '%-34s best %6.3f s   peak %6d MiB\n' "$name" "$best" $((peak / 1024))
}

measure "tarnwell unseal" "'$tarnwell' unseal --key-file '$work/key' '$work/body'"
measure "tarnwell unseal | field \$.title" \
  "'$tarnwell' unseal --key-file '$work/key' '$work/body' | '$tarnwell' field '\$.title'"
ivhex=$(payload | cut -d: -f1 | base64 -d | od -An -tx1 | tr -d ' \n')
measure "base64 -d | openssl enc -d" \
  "tail -c +4 '$work/body' | head -c -2 | cut -d: -f2 | base64 -d | openssl enc -d -aes-256-cbc -K $hexkey -iv $ivhex"
measure "base64 -d | openssl enc -d | jq" \
  "tail -c +4 '$work/body' | head -c -2 | cut -d: -f2 | base64 -d | openssl enc -d -aes-256-cbc -K $hexkey -iv $ivhex | jq -r .title"
