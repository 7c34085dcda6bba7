#!/usr/bin/env bash
# Builds the benchmark's peer: the LZMA SDK's own console extractor, for the
# same 32-bit Windows target as the package, from the SDK source package the
# bootstrap downloaded. Only the files the extractor's own makefile lists
# are compiled, with the flags that makefile uses; nothing of it goes into
# the product.
#   bench/build_peer.sh SOURCE_TARBALL OUTPUT_FOLDER
# Prints the path of the peer program.
set -euo pipefail
tarball="${1:?source tarball}"
out="${2:?output folder}"
peer="$out/7zdec.exe"
stamp="$out/.built-from"
if [ -f "$peer" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$(basename "$tarball")" ]; then
  echo "$peer"
  exit 0
fi
rm -rf "$out"
mkdir -p "$out/src"
tar -xf "$tarball" -C "$out/src" --wildcards '*/C/*'
csrc="$(dirname "$(find "$out/src" -path '*/C/Util/7z/makefile.gcc' | head -n 1)")"
[ -n "$csrc" ] && [ "$csrc" != . ] || { echo "build_peer: no C/Util/7z in $tarball" >&2; exit 1; }
sdk="$(cd "$csrc/../.." && pwd)"
# The object list of the makefile: "$O/Name.o" lines; the extractor's main
# file lies beside the makefile, the others in the SDK's C folder.
sources=()
while read -r name; do
  if [ -f "$csrc/$name.c" ]; then sources+=("$csrc/$name.c"); else sources+=("$sdk/$name.c"); fi
done < <(sed -n 's/^[[:space:]]*\$O\/\([A-Za-z0-9_]*\)\.o.*/\1/p' "$csrc/makefile.gcc")
[ "${#sources[@]}" -gt 10 ] || { echo "build_peer: could not read the object list" >&2; exit 1; }
i686-w64-mingw32-gcc-posix -O2 -DZ7_PPMD_SUPPORT -DZ7_EXTRACT_ONLY -mconsole -static -w \
  -o "$peer" "${sources[@]}"
basename "$tarball" >"$stamp"
echo "$peer"
