#!/usr/bin/env bash
# Times `tarnwell unseal` (and `unseal | field`) on a body carrying a 20 MiB picture, next to the
# same job done with standard tools: base64 -d | openssl enc -d -aes-256-cbc | jq.
# Usage: bench/unseal_vs_tools.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build/release}
runs=${2:-5}
tarnwell=$build/cli/tarnwell
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/common.sh"

make_large_record
iv=$(body_iv_hex)
tools="tail -c +4 '$work/body' | head -c -2 | cut -d: -f2 | base64 -d | openssl enc -d -aes-256-cbc -K $hexkey -iv $iv"

measure "tarnwell unseal" "'$tarnwell' unseal --key-file '$work/key' '$work/body'"
unseal_median=$median unseal_peak=$peak
measure "tarnwell unseal | tarnwell field \$.title" \
  "'$tarnwell' unseal --key-file '$work/key' '$work/body' | '$tarnwell' field '\$.title'"
measure "base64 -d | openssl enc -d" "$tools"
ratio "tarnwell unseal" "$unseal_median" "$median" "$unseal_peak"
measure "base64 -d | openssl enc -d | jq -r .title" "$tools | jq -r .title"
