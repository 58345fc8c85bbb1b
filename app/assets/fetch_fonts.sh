#!/usr/bin/env bash
# Puts the four font families the screens use into DEST (TTF, weights 400 to 700), taken from
# their registry packages, each family with its licence text. Packages already fetched into CACHE
# are reused.
# Usage: fetch_fonts.sh DEST CACHE
set -euo pipefail
dest=$1
cache=$2
mkdir -p "$dest" "$cache"
packages=(inter@0.4.2 inter-tight@0.4.2 outfit@0.4.3 plus-jakarta-sans@0.4.2)
for package in "${packages[@]}"; do
  name=${package%@*}
  tarball="$cache/expo-google-fonts-$name-${package#*@}.tgz"
  if [ ! -f "$tarball" ]; then
    (cd "$cache" && npm pack --loglevel=error "@expo-google-fonts/$package" >/dev/null) # errors say why
  fi
  tar -xzf "$tarball" -C "$dest" --wildcards --strip-components=2 \
    'package/400Regular/*.ttf' 'package/500Medium/*.ttf' 'package/600SemiBold/*.ttf' 'package/700Bold/*.ttf'
  # The fonts' licence (SIL Open Font License) travels with them.
  tar -xzOf "$tarball" package/LICENSE_FONT >"$dest/$name-LICENSE.txt"
done
