#!/usr/bin/env bash
# Times builds of the MSZIP inflate loop against each other under Wine: each
# VARIANT is `copy_parts.exe` relinked with cab/mszip_inflate.cpp compiled
# from its own source and flags, and all of them run in turn, ROUNDS times,
# on the 50 MB MSZIP payload of copy_bench.sh. It prints memory->null (the
# engine and the decoder alone, best of 3) per round and variant. A
# measurement, not a test.
#
#   bench/copy/inflate_ab.sh ROUNDS SOURCE:FLAGS [SOURCE:FLAGS ...]
#   e.g. bench/copy/inflate_ab.sh 3 cab/mszip_inflate.cpp:-O3 /tmp/try.cpp:-O3
#
# Needs BUILD/windows (BUILD=build/ by default) and build/bench-copy/big.cab,
# which copy_bench.sh leaves behind.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$repo/build}
rounds=$1; shift
win=$build/windows
cab=$build/bench-copy/big.cab
[ -e "$cab" ] || { echo "inflate_ab: $cab is missing: run copy_bench.sh first" >&2; exit 1; }
work=$build/bench-inflate
rm -rf "$work"; mkdir -p "$work"
CXX=i686-w64-mingw32-g++-win32
base_flags="-fno-exceptions -fno-rtti -DNDEBUG -Os -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables -std=gnu++17"
n=0
for v in "$@"; do
  src=${v%%:*} flags=${v#*:}
  d=$work/v$n; mkdir -p "$d"
  # The later -O option wins, as in cab/CMakeLists.txt.
  $CXX $base_flags -I"$repo/cab" $flags -c "$src" -o "$d/mszip_inflate.cpp.obj"
  cp "$win/cab/libcab.a" "$d/"
  (cd "$d" && i686-w64-mingw32-ar r libcab.a mszip_inflate.cpp.obj)
  (cd "$win/bench/copy" && $CXX -Os -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp \
     -Wl,--whole-archive CMakeFiles/bench_copy_parts.dir/objects.a -Wl,--no-whole-archive \
     -o "$d/copy_parts.exe" ../../payload/libsetup_payload.a "$d/libcab.a" \
     -lkernel32 -luser32 -lgdi32 -lshell32 -lole32 -ladvapi32)
  echo "v$n: $src $flags ($(i686-w64-mingw32-size "$d/mszip_inflate.cpp.obj" | awk 'NR==2 {print $1}') bytes of code)"
  n=$((n + 1))
done

source "$repo/scripts/wine-env.sh"
wine_env_start "$work/env"
trap wine_env_stop EXIT
c=$WINEPREFIX/drive_c
mkdir -p "$c/bench/parts"
{ head -c 86186 /dev/zero; cat "$cab"; } > "$c/bench/big.exe"
for i in $(seq 0 $((n - 1))); do cp "$work/v$i/copy_parts.exe" "$c/v$i.exe"; done
for r in $(seq "$rounds"); do
  line="round $r:"
  for i in $(seq 0 $((n - 1))); do
    ms=$(wine "$c/v$i.exe" 'C:\bench\big.exe' 'C:\bench\parts' 3 | sed -n 's/.*memory->null *ms=\([0-9.]*\).*/\1/p')
    line="$line v$i=$ms"
  done
  echo "$line"
done
