#!/usr/bin/env bash
# Builds the Debian package and the Windows zip, installs the .deb with
# dpkg, makes and runs a package with /usr/bin/qkpack in a folder outside
# the source tree, checks that the Windows qkpack.exe of the zip finds its
# files beside itself, and removes the .deb again. Run after scripts/build.sh
# (as root, or as a user with sudo).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_root="${BUILD_ROOT:-$root/build}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

if dpkg-query -W -f='${Status}' qkpack 2>/dev/null | grep -q 'install ok installed'; then
  echo "check-debian-package: qkpack is installed already; remove it first (dpkg -r qkpack)" >&2
  exit 1
fi

(cd "$build_root/host" && cpack -G DEB >/dev/null)
(cd "$build_root/windows" && cpack -G ZIP >/dev/null)
deb="$(ls "$build_root"/host/qkpack_*.deb)"
zip="$(ls "$build_root"/windows/qkpack-*-windows.zip)"
echo "check-debian-package: $deb, $zip"
dpkg-deb --field "$deb" Depends Recommends

work="$(mktemp -d)"
cleanup() {
  "${sudo_cmd[@]}" dpkg -r qkpack >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" dpkg -i "$deb" >/dev/null
test -x /usr/bin/qkpack
test -f /usr/share/qkpack/qkstub.exe
test -f /usr/share/qkpack/runtime/ZUDuve.dll

cd "$work"
/usr/bin/qkpack new demo --title "Demo Firmware"
SOURCE_DATE_EPOCH=1719792000 /usr/bin/qkpack build demo/package.toml
/usr/bin/qkpack verify demo/DemoFirmwareSetup.exe

# shellcheck source=../tests/wine/session.sh
. "$root/tests/wine/session.sh"
wine_session_begin "$build_root/windows"
status=0
wine demo/DemoFirmwareSetup.exe /S "/D=$(winepath -w "$work/out")" </dev/null >/dev/null 2>&1 || status=$?
if [ "$status" -ne 0 ] || [ ! -f "$work/out/readme.txt" ]; then
  wine_session_end
  echo "check-debian-package: the package made with /usr/bin/qkpack did not extract (exit $status)" >&2
  exit 1
fi

# The zip's qkpack.exe finds share/qkpack beside its bin folder.
mkdir zip && (cd zip && python3 -m zipfile -e "$zip" .)
exe="$(find zip -name qkpack.exe | head -n 1)"
wine "$exe" new "$(winepath -w "$work/from-zip")" --title "Zip Test" </dev/null >/dev/null 2>&1 || status=$?
wine_session_end
if [ "$status" -ne 0 ] || [ ! -f "$work/from-zip/package.toml" ]; then
  echo "check-debian-package: the zip's qkpack.exe did not find its files (exit $status)" >&2
  exit 1
fi

"${sudo_cmd[@]}" dpkg -r qkpack >/dev/null
if [ -e /usr/bin/qkpack ] || [ -e /usr/share/qkpack ]; then
  echo "check-debian-package: dpkg -r left files behind" >&2
  exit 1
fi
echo "check-debian-package: installed, used, removed: OK"
