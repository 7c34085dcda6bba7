#!/usr/bin/env bash
# Sets up a Debian machine for building and testing the package system.
# Idempotent: on a ready machine it only checks and returns within seconds.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deps="$root/.deps"
export DEBIAN_FRONTEND=noninteractive

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

packages=(
  g++-mingw-w64-i686-posix mingw-w64-i686-dev binutils-mingw-w64-i686
  cmake make g++ googletest
  wine wine32:i386 wine64
  xvfb xauth x11-utils imagemagick
  7zip osslsigncode openssl libtomlplusplus-dev
  xz-utils dpkg-dev ca-certificates python3
  clang libclang-rt-14-dev llvm lib32stdc++-12-dev libc6-dev-i386 linux-libc-dev:i386
  locales fonts-noto-core fonts-noto-cjk
)

missing_packages() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  echo "${missing[@]:-}"
}

ensure_packages() {
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo_cmd[@]}" dpkg --add-architecture i386
    apt_updated=0
  fi
  local missing
  missing="$(missing_packages)"
  [ -z "$missing" ] && return 0
  echo "bootstrap: installing $missing"
  "${sudo_cmd[@]}" apt-get update -qq
  # shellcheck disable=SC2086
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends $missing
}

# Source packages need deb-src entries; they are derived from the machine's
# own apt sources so that no mirror is ever named here.
ensure_source_entries() {
  if grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return 0
  fi
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -e 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
      | "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/fwpkg-src.sources >/dev/null
  fi
  if [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list; then
    sed -n -e 's/^deb /deb-src /p' /etc/apt/sources.list \
      | "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/fwpkg-src.list >/dev/null
  fi
  "${sudo_cmd[@]}" apt-get update -qq
}

# Downloads a Debian source package into $deps/src/<name> and echoes the
# path of its verified upstream tarball. A missing Debian part of the source
# package (seen on some mirrors) is tolerated: only the upstream tarball is
# used, and its sum is checked against the .dsc that apt verified.
fetch_orig_tarball() {
  local name="$1" dir="$deps/src/$1"
  mkdir -p "$dir"
  local tarball
  tarball="$(ls "$dir"/${name}_*.orig.tar.* 2>/dev/null | head -n 1 || true)"
  if [ -z "$tarball" ]; then
    ensure_source_entries
    (cd "$dir" && apt-get source --download-only "$name" >/dev/null 2>&1) || true
    tarball="$(ls "$dir"/${name}_*.orig.tar.* 2>/dev/null | head -n 1 || true)"
  fi
  if [ -z "$tarball" ]; then
    echo "bootstrap: could not download the source package '$name' (apt-get source)" >&2
    exit 1
  fi
  local dsc sum
  dsc="$(ls "$dir"/${name}_*.dsc 2>/dev/null | head -n 1 || true)"
  if [ -z "$dsc" ]; then
    echo "bootstrap: the .dsc of '$name' is missing; cannot verify $tarball" >&2
    exit 1
  fi
  sum="$(awk -v f="$(basename "$tarball")" '/^Checksums-Sha256:/{s=1;next} /^[^ ]/{s=0} s && $3==f {print $1}' "$dsc")"
  if [ -z "$sum" ] || [ "$(sha256sum "$tarball" | cut -d' ' -f1)" != "$sum" ]; then
    echo "bootstrap: $(basename "$tarball") does not match the SHA-256 listed in $(basename "$dsc")" >&2
    exit 1
  fi
  echo "$tarball"
}

sdk_files=(7zAlloc 7zArcIn 7zBuf 7zCrc 7zCrcOpt 7zDec 7zFile 7zStream Bcj2 Bra Bra86 BraIA64 CpuArch Delta Lzma2Dec LzmaDec)

ensure_lzma_sdk() {
  local target="$deps/lzma-sdk/C"
  if [ -f "$target/.complete" ]; then return 0; fi
  local tarball tmp
  tarball="$(fetch_orig_tarball 7zip)"
  tmp="$(mktemp -d)"
  tar -xf "$tarball" -C "$tmp"
  local csrc
  csrc="$(dirname "$(find "$tmp" -path '*/C/7zArcIn.c' | head -n 1)")"
  if [ -z "$csrc" ] || [ ! -d "$csrc" ]; then
    echo "bootstrap: $tarball holds no LZMA SDK (C/7zArcIn.c not found)" >&2
    exit 1
  fi
  # The decoders are declared through a macro, so look for the declaration
  # and for the decoder's call site.
  for filter in ARM64 RISCV; do
    if ! grep -qs "z7_BranchConv_${filter}_Dec" "$csrc/7zDec.c" ||
       ! grep -qs "Z7_BRANCH_FUNCS_DECL (BranchConv_${filter})" "$csrc/Bra.h"; then
      echo "bootstrap: the LZMA SDK in $(basename "$tarball") lacks the $filter decoder (z7_BranchConv_${filter}_Dec); a newer 7zip source package is needed" >&2
      exit 1
    fi
  done
  rm -rf "$target"
  mkdir -p "$target"
  # The reader's library files and the headers they include; nothing else.
  for f in "${sdk_files[@]}"; do cp "$csrc/$f.c" "$target/"; done
  cp "$csrc"/*.h "$target/"
  rm -rf "$tmp"
  touch "$target/.complete"
}

ensure_md4c() {
  local target="$deps/md4c"
  if [ -f "$target/.complete" ]; then return 0; fi
  local tarball tmp src
  tarball="$(fetch_orig_tarball md4c)"
  tmp="$(mktemp -d)"
  tar -xf "$tarball" -C "$tmp"
  src="$(dirname "$(find "$tmp" -path '*/src/md4c.c' | head -n 1)")"
  if [ -z "$src" ] || [ ! -f "$src/md4c.h" ]; then
    echo "bootstrap: $tarball holds no md4c sources (src/md4c.c)" >&2
    exit 1
  fi
  rm -rf "$target"
  mkdir -p "$target"
  cp "$src/md4c.c" "$src/md4c.h" "$target/"
  rm -rf "$tmp"
  touch "$target/.complete"
}

# Wine takes the user's UI language from LANG, but only for locales that the
# machine has generated; the translated pages are tested in these.
test_locales=(de_DE.UTF-8 ja_JP.UTF-8 ar_SA.UTF-8)

ensure_locales() {
  local available missing=()
  available="$(locale -a 2>/dev/null | tr 'A-Z' 'a-z' | sed 's/utf-8/utf8/')"
  for l in "${test_locales[@]}"; do
    local canonical
    canonical="$(echo "$l" | tr 'A-Z' 'a-z' | sed 's/utf-8/utf8/')"
    grep -qx "$canonical" <<<"$available" || missing+=("$l")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  for l in "${missing[@]}"; do
    if grep -qE "^# *$l UTF-8" /etc/locale.gen; then
      "${sudo_cmd[@]}" sed -i -E "s/^# *($l UTF-8)/\1/" /etc/locale.gen
    elif ! grep -qE "^$l UTF-8" /etc/locale.gen; then
      echo "$l UTF-8" | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
    fi
  done
  echo "bootstrap: generating locales ${missing[*]}"
  "${sudo_cmd[@]}" locale-gen >/dev/null
}

ensure_packages
ensure_locales
ensure_lzma_sdk
ensure_md4c
echo "bootstrap: ready (LZMA SDK in .deps/lzma-sdk, md4c in .deps/md4c)"
