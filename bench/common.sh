# Shared by the comparison scripts: a large sealed record and a timing helper.
# Expects $tarnwell, $work and $runs to be set.

key=bench-secret
hexkey=$(printf '%-32s' "$key" | od -An -tx1 | tr -d ' \n')

# Writes $work/key, $work/picture (20 MiB of random bytes), $work/record.json and the sealed $work/body.
# Needs openssl and xxd.
make_large_record() {
  printf '%s\n' "$key" >"$work/key"
  head -c $((20 << 20)) /dev/urandom >"$work/picture"
  {
    printf '{"uid":"bench","title":"Large","description":"d","location":"l","createdTime":"2026-01-01","imageBase64Stringed":"'
    base64 -w0 "$work/picture"
    printf '"}'
  } >"$work/record.json"
  # Sealed the way the standard tools seal (openssl's one-line Base64), as a service would.
  local iv
  iv=$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')
  {
    printf '["$%s:' "$(printf '%s' "$iv" | xxd -r -p | base64 -w0)"
    openssl enc -aes-256-cbc -K "$hexkey" -iv "$iv" -base64 -A -in "$work/record.json" | tr -d '\n'
    printf '"]'
  } >"$work/body"
  echo "body: $(stat -c %s "$work/body") bytes, record: $(stat -c %s "$work/record.json") bytes"
}

# The body's IV in hex, for openssl.
body_iv_hex() { tail -c +4 "$work/body" | cut -d: -f1 | base64 -d | od -An -tx1 | tr -d ' \n'; }

# measure NAME COMMAND: median wall time and largest peak resident memory over $runs runs, also left
# in $median and $peak (KiB) for a ratio.
measure() {
  local name=$1 cmd=$2 times=()
  peak=0
  for _ in $(seq "$runs"); do
    /usr/bin/time -f '%e %M' -o "$work/time" bash -c "$cmd" >/dev/null
    read -r secs kib <"$work/time"
    times+=("$secs")
    [ "$kib" -gt "$peak" ] && peak=$kib
  done
  median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}')
  printf '%-44s median %6.3f s   peak %6d MiB\n' "$name" "$median" $((peak / 1024))
}

# ratios A B: what $median and $peak of the last two measures were, as "A / B" and "peak / body".
# Usage: ratio LABEL MEDIAN_A MEDIAN_B PEAK_A_KIB
ratio() {
  local body_kib=$(($(stat -c %s "$work/body") / 1024))
  awk -v l="$1" -v a="$2" -v b="$3" -v p="$4" -v body="$body_kib" \
    'BEGIN { printf "%s: %.2f x the tools'"'"' time, peak %.2f x the body\n", l, a / b, p / body }'
}
