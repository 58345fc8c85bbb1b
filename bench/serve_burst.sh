#!/usr/bin/env bash
# A burst of clients at once against `tarnwell serve` and, beside it, a plain static server
# (Python's http.server): every client fetches the same large file with curl. Prints, for each
# server, the wall time for all, the answers that came whole, and the server's peak memory.
# Usage: bench/serve_burst.sh [BUILD_DIR] [CLIENTS] [FILE_MB]
set -euo pipefail
build=${1:-build/release}
clients=${2:-300}
megabytes=${3:-35}
tarnwell=$build/cli/tarnwell
work=$(mktemp -d)
server=""
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/root/files"
head -c $((megabytes << 20)) /dev/urandom >"$work/root/files/doc"
cp "$work/root/files/doc" "$work/root/doc"
size=$(stat -c %s "$work/root/doc")

burst() { # NAME URL: the burst against the server now running ($server)
  local started elapsed whole peak
  started=$(date +%s.%N)
  seq "$clients" | xargs -P "$clients" -I{} \
    curl -s -o /dev/null -w '%{size_download}\n' --max-time 120 "$2" >"$work/sizes" 2>/dev/null || true
  elapsed=$(echo "$(date +%s.%N) - $started" | bc)
  whole=$(grep -cx "$size" "$work/sizes" || true)
  peak=$(awk '/VmHWM/ {print int($2 / 1024)}' "/proc/$server/status")
  printf '%-14s %4d clients x %d MB: %6.2f s, %4d whole answers, peak %4d MiB\n' \
    "$1" "$clients" "$megabytes" "$elapsed" "$whole" "$peak"
}

"$tarnwell" serve --root "$work/root" >"$work/serve.log" &
server=$!
until grep -q '^Listening on' "$work/serve.log"; do sleep 0.05; done
burst "tarnwell serve" "$(sed -n 's/^Listening on //p' "$work/serve.log")/files/doc"
kill "$server"
wait "$server" 2>/dev/null || true

port=$((20000 + RANDOM % 20000))
python3 -m http.server --bind 127.0.0.1 --directory "$work/root" "$port" >/dev/null 2>&1 &
server=$!
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/doc" && break; sleep 0.05; done
burst "http.server" "http://127.0.0.1:$port/doc"
