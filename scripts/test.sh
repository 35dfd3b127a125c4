#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds every configuration
# and runs every test, the fast native unit tests first and the tests under
# Wine last. A failing ctest run does not stop the others; the closing lines
# add up every run, skipped tests apart and named, and the script fails when
# any test failed.
#
#   scripts/test.sh                      # incremental builds under build/
#   SCRIVLET_CLEAN=1 scripts/test.sh     # from scratch
#   SCRIVLET_SKIP_INSTALL=1 scripts/test.sh   # no package check (offline work)
#   SCRIVLET_JOBS=N scripts/test.sh      # parallel jobs (default: all cores)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
if [ "${SCRIVLET_SKIP_INSTALL:-0}" != 1 ]; then bash scripts/install-deps.sh; fi
J=${SCRIVLET_JOBS:-$(nproc)}
B=${SCRIVLET_BUILD:-$repo/build}
if [ "${SCRIVLET_CLEAN:-0}" = 1 ]; then rm -rf "$B/windows" "$B/native" "$B/asan" "$B/fuzz"; fi
mkdir -p "$B"
summary=$B/test-summary.log
: > "$summary"

step() { printf '\n==== %s\n' "$*"; }
# ctest in DIR with ARGS; its output is kept, under the build's name, for
# the total.
failed_runs=0
run_ctest() {
  local dir=$1; shift
  echo "## build ${dir##*/}" >> "$summary"
  (cd "$dir" && ctest -j"$J" --output-on-failure "$@") | tee -a "$summary" || failed_runs=1
}

step "Native build (engine, tools, unit tests)"
cmake -S . -B "$B/native" -DSCRIVLET_WINDOWS_BUILD="$B/windows"
cmake --build "$B/native" -j"$J"

step "Native unit tests"
run_ctest "$B/native" -LE "wine|windows"

step "Windows build (i686-w64-mingw32)"
cmake -S . -B "$B/windows" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=MinSizeRel -DSCRIVLET_HOST_BUILD="$B/native"
cmake --build "$B/windows" -j"$J"

step "Sanitizer build (ASan + UBSan) of the native tests"
cmake -S . -B "$B/asan" -DSCRIVLET_SANITIZE=ON -DSCRIVLET_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
cmake --build "$B/asan" -j"$J"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest "$B/asan"

step "Fuzz targets (clang, libFuzzer + ASan + UBSan), short runs"
cmake -S . -B "$B/fuzz" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSCRIVLET_FUZZ=ON -DSCRIVLET_BENCH=OFF
cmake --build "$B/fuzz" -j"$J"
run_ctest "$B/fuzz"

step "Tests under Wine and on the Windows build"
run_ctest "$B/native" -L "wine|windows"

step "All ctest runs"
# ctest counts a skipped test (exit 77, GTEST_SKIP) as passed in its "out of"
# line and lists it under "did not run"; failures are listed under "FAILED".
awk '/^## build / { build = $3; list = ""; next }
     /tests passed, [0-9]+ tests? failed out of/ { for (i = 1; i <= NF; i++) if ($i == "of") t += $(i + 1); f += $4; next }
     /^The following tests did not run:/ { list = "skipped"; next }
     /^The following tests FAILED:/ { list = "failed"; next }
     list != "" && /^[ \t]+[0-9]+ - / {
       name = $0; sub(/^[ \t]+[0-9]+ - /, "", name); sub(/  # GetParam\(\).*/, "", name); sub(/ \([^()]*\)$/, "", name)
       if (list == "skipped" && $NF != "(Skipped)") next
       names[list] = names[list] sprintf("  %s %s: %s\n", list, build, name); n[list]++; next }
     { list = "" }
     END { printf "suite: %d passed, %d skipped, %d failed\n%s%s", t - f - n["skipped"], n["skipped"], f,
                  names["skipped"], names["failed"] }' "$summary"
exit $failed_runs
