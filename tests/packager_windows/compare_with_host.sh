#!/usr/bin/env bash
# qkpack.exe under Wine against the host qkpack: inspect and verify of a
# good and a damaged package give the same words and exit codes, usage
# errors exit with 2, pack from ready archives gives the same bytes, a
# description's mistakes give the same messages, and what new writes on
# Windows (finding the tool's files beside itself) builds.
# usage: compare_with_host.sh WINE_RUN QKPACK_EXE HOST_QKPACK PACKAGE WORK_DIR TOOL_FILES
set -uo pipefail
# Wine passes arguments on in the locale's character set.
export LC_ALL=C.UTF-8
wine_run="$1" windows_qkpack="$2" host_qkpack="$3" package="$4" work="$5" tool_files="$6"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
wine_path() { local p="Z:$1"; echo "${p//\//\\}"; }

rm -rf "$work" && mkdir -p "$work" || exit 1

# Runs both programs with the same arguments (files named once, given to
# each in its own form); compares exit codes and output.
compare() {
    local label="$1" expected="$2"; shift 2
    local host_args=() wine_args=() arg
    for arg in "$@"; do
        host_args+=("$arg")
        if [[ "$arg" == /* ]]; then wine_args+=("$(wine_path "$arg")"); else wine_args+=("$arg"); fi
    done
    "$host_qkpack" "${host_args[@]}" >"$work/$label.host" 2>&1
    local host_code=$?
    "$wine_run" "$windows_qkpack" "${wine_args[@]}" 2>&1 | tr -d '\r' >"$work/$label.wine"
    local wine_code=${PIPESTATUS[0]}
    [[ $host_code == "$expected" ]] || fail "$label: host qkpack exited with $host_code, not $expected"
    [[ $wine_code == "$expected" ]] || fail "$label: qkpack.exe exited with $wine_code, not $expected"
    # Paths differ between the two: the Windows program names Z:\ paths.
    for arg in "$@"; do
        if [[ "$arg" == /* ]]; then
            local w; w="$(wine_path "$arg")"
            python3 - "$work/$label.wine" "$w" "$arg" <<'PY'
import sys
path, old, new = sys.argv[1:]
text = open(path, encoding="utf-8").read()
open(path, "w", encoding="utf-8").write(text.replace(old, new).replace(old.replace("\\", "\\\\"), new))
PY
        fi
    done
    diff -u "$work/$label.host" "$work/$label.wine" >"$work/$label.diff" ||
        { fail "$label: outputs differ"; cat "$work/$label.diff"; }
}

compare inspect_json 0 inspect --json "$package"
compare inspect_text 0 inspect "$package"
compare verify_good 0 verify "$package"

# A flipped byte in the middle of the payload data fails a CRC check.
damaged="$work/damaged.exe"
cp "$package" "$damaged"
python3 - "$damaged" "$work/inspect_json.host" <<'PY'
import json, sys
info = json.load(open(sys.argv[2]))
at = info["payloadOffset"] + info["payloadLength"] // 2
with open(sys.argv[1], "r+b") as f:
    f.seek(at); byte = f.read(1); f.seek(at); f.write(bytes([byte[0] ^ 0xFF]))
PY
# A name beyond ASCII reaches the file system intact (UTF-16 on Windows).
cp "$package" "$work/Paket für Prüfung.exe"
compare verify_unicode_name 0 verify "$work/Paket für Prüfung.exe"

compare verify_damaged 1 verify "$damaged"
truncated="$work/truncated.exe"
head -c "$(($(stat -c %s "$package") - 100))" "$package" >"$truncated"
compare verify_truncated 1 verify "$truncated"
compare inspect_truncated 1 inspect "$truncated"

compare usage_unknown 2 frobnicate
compare usage_no_package 2 verify
compare usage_two_packages 2 verify "$package" "$package"

# pack from the sample's own archives needs no 7-Zip program.
python3 - "$package" "$work" "$work/inspect_json.host" <<'PY'
import json, sys
package, work, report = sys.argv[1:]
info = json.load(open(report))
data = open(package, "rb").read()
open(work + "/stub.exe", "wb").write(data[: info["imageEnd"]])
open(work + "/payload.7z", "wb").write(data[info["payloadOffset"]:][: info["payload"]["length"]])
open(work + "/runtime.7z", "wb").write(data[info["runtimeOffset"]:][: info["runtime"]["length"]])
PY
compare pack_ready 0 pack --stub "$work/stub.exe" --payload "$work/payload.7z" \
    --runtime "$work/runtime.7z" --output "$work/repacked.exe"
# Both wrote the same file name: the one left is the Windows program's.
"$host_qkpack" pack --stub "$work/stub.exe" --payload "$work/payload.7z" \
    --runtime "$work/runtime.7z" --output "$work/repacked-host.exe" >/dev/null ||
    fail "host pack from ready archives"
cmp "$work/repacked.exe" "$work/repacked-host.exe" || fail "the two packs differ"
compare verify_repacked 0 verify "$work/repacked.exe"
compare pack_not_archive 1 pack --stub "$work/stub.exe" --payload "$work/stub.exe" \
    --runtime "$work/runtime.7z" --output "$work/refused.exe"

# Descriptions: the same mistakes with the same positions.
mkdir -p "$work/described/payload" && echo data >"$work/described/payload/a.bin"
printf '[package]\ntitle = 7\nicon = "art/none.ico"\n[payload]\nfolder = "payload"\n[texts]\nBogus = "x"\n' \
    >"$work/described/package.toml"
compare build_mistakes 1 build "$work/described/package.toml" --tool-files "$tool_files"
compare new_into_used_folder 1 new "$work/described" --tool-files "$tool_files"
"$wine_run" "$windows_qkpack" new "$(wine_path "$work/from-windows")" --title "Windows Made" \
    >/dev/null 2>&1 || fail "qkpack.exe new did not find its files beside itself"
SOURCE_DATE_EPOCH=1700000000 "$host_qkpack" build "$work/from-windows/package.toml" \
    --tool-files "$tool_files" >/dev/null || fail "what qkpack.exe new wrote does not build"

[[ $failures == 0 ]] && echo "qkpack.exe agrees with the host qkpack"
exit $((failures != 0))
