#!/usr/bin/env bash
# The Windows program as it ships, from its bundle: OUT/tarnwell-VERSION-windows-x64.zip (the
# folder tarnwell-VERSION-windows-x64/ with the program, its DLLs and plug-ins, data/ and the
# licence texts) and OUT/tarnwell-VERSION-windows-x64-setup.exe (the installer, made with makensis).
# Usage: package.sh BUNDLE_DIR DEPS_DIR ICON VERSION OUT_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bundle=$(realpath "$1") deps=$(realpath "$2") icon=$(realpath "$3") version=$4 out=$(realpath -m "$5")
mkdir -p "$out"
name=tarnwell-$version-windows-x64
stage=$out/$name

rm -rf "$stage"
mkdir -p "$stage/licenses"
cp -r "$bundle/." "$stage/"
# Our binaries and the compiler's runtime without their symbol tables (the runtime's are most of
# its size); the toolkit's and QCoro's DLLs ship as they were built.
for binary in tarnwell_software.exe tarnwell.exe vellum_engine.dll link_opener.dll data/app.so \
              libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
  x86_64-w64-mingw32-strip --strip-unneeded "$stage/$binary"
done
# Qt's LGPL-3 with the GPL-3 it builds on and our one change to Qt, QCoro's MIT, OpenSSL's
# Apache-2.0, and the notices of the compiler's runtime DLLs.
cp "$deps/licenses/"* "$stage/licenses/"
cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$stage/licenses/mingw-w64-runtime-copyright.txt"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$stage/licenses/gcc-runtime-copyright.txt"

rm -f "$out/$name.zip"
(cd "$out" && cmake -E tar cf "$name.zip" --format=zip "$name")

# The uninstaller removes exactly these files and then the folders, deepest first.
(
  cd "$stage"
  find . -type f | sort | sed 's|^\./||; s|/|\\|g; s|.*|  Delete "$INSTDIR\\&"|'
  find . -mindepth 1 -type d | sort -r | sed 's|^\./||; s|/|\\|g; s|.*|  RMDir "$INSTDIR\\&"|'
) >"$out/uninstall-files.nsh"
makensis -V2 -DVERSION="$version" -DBUNDLE="$stage" -DICON="$icon" -DOUTFILE="$out/$name-setup.exe" \
  -DFILE_LIST="$out/uninstall-files.nsh" "$here/tarnwell.nsi"
