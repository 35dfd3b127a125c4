#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds every configuration
# and runs every test. The last lines are ctest's summary of the main run.
#
#   scripts/test.sh            # incremental builds under build/
#   SCRIVLET_CLEAN=1 scripts/test.sh   # from scratch
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
bash scripts/install-deps.sh
J=${SCRIVLET_JOBS:-$(nproc)}
B=${SCRIVLET_BUILD:-$repo/build}
if [ "${SCRIVLET_CLEAN:-0}" = 1 ]; then rm -rf "$B/windows" "$B/native" "$B/asan" "$B/fuzz"; fi

step() { printf '\n==== %s\n' "$*"; }

step "Native build (engine, tools, unit tests)"
cmake -S . -B "$B/native" -DSCRIVLET_WINDOWS_BUILD="$B/windows" >/dev/null
cmake --build "$B/native" -j"$J"

step "Windows build (i686-w64-mingw32)"
cmake -S . -B "$B/windows" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=MinSizeRel -DSCRIVLET_HOST_BUILD="$B/native" >/dev/null
cmake --build "$B/windows" -j"$J"

step "Sanitizer build (ASan + UBSan) of the native tests"
cmake -S . -B "$B/asan" -DSCRIVLET_SANITIZE=ON -DSCRIVLET_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$B/asan" -j"$J"
(cd "$B/asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest -j"$J" --output-on-failure)

step "Fuzz targets (clang, libFuzzer + ASan + UBSan), short runs"
cmake -S . -B "$B/fuzz" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSCRIVLET_FUZZ=ON -DSCRIVLET_BENCH=OFF >/dev/null
cmake --build "$B/fuzz" -j"$J"
(cd "$B/fuzz" && ctest -j"$J" --output-on-failure)

step "Unit tests and the tests under Wine"
cd "$B/native" && ctest -j"$J" --output-on-failure
