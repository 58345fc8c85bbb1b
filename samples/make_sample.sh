#!/usr/bin/env bash
# Makes the sample document the run command shows: our own picture inside a record, sealed with
# the sample key by `tarnwell seal` into DEST/root/tw-0001; the key is DEST/key.
# Usage: make_sample.sh RENDER_SVG TARNWELL SOURCE_DIR DEST
set -euo pipefail
render_svg=$1 tarnwell=$2 source=$3 dest=$4
mkdir -p "$dest/root"
printf '%s\n' 'tarnwell-sample-key' >"$dest/key"
"$render_svg" "$source/picture.svg" "$dest/picture.png" 1200 900
{
  printf '{"uid":"tw-0001","title":"Lighthouse at Tarn Point",'
  printf '"description":"Survey sketch of the old lighthouse, drawn for the harbour records.",'
  printf '"location":"Tarn Point, north shore","imageUrl":"","createdTime":"2026-03-14T09:26:53Z",'
  printf '"imageBase64Stringed":"'
  base64 -w0 "$dest/picture.png"
  printf '"}'
} >"$dest/record.json"
"$tarnwell" seal --key-file "$dest/key" "$dest/record.json" >"$dest/root/tw-0001"
