#!/usr/bin/env bash
# Runs every fuzz target in parallel for SECONDS (default 600), each on its
# seeds and on a corpus kept between runs, and reports executions, coverage
# and anything found. Exit 1 when any target found something.
#
#   scripts/fuzz.sh               # ten minutes
#   scripts/fuzz.sh 14400         # four hours
#
# Builds the fuzz configuration first (clang, libFuzzer + ASan + UBSan) in
# build/fuzz. Kept corpora: build/fuzz-corpus/NAME; crashes, leaks,
# timeouts and out-of-memory inputs: build/fuzz-corpus/artifacts; each
# target's log: build/fuzz-corpus/logs/NAME.log. SCRIVLET_JOBS limits the
# build's parallel jobs (the targets run one process each);
# SCRIVLET_FUZZ_ARGS adds libFuzzer options to every target. The seeds in
# the source tree are read, never written.
set -uo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
case $seconds in '' | *[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 2 ;; esac
B=${SCRIVLET_BUILD:-$repo/build}
J=${SCRIVLET_JOBS:-$(nproc)}
out=$B/fuzz-corpus

cmake -S "$repo" -B "$B/fuzz" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DSCRIVLET_FUZZ=ON -DSCRIVLET_BENCH=OFF >/dev/null || exit 1
cmake --build "$B/fuzz" -j"$J" >/dev/null || { echo "fuzz: the build failed" >&2; exit 1; }
mkdir -p "$out/artifacts" "$out/logs"
touch "$out/.started"

# The targets as the fuzz build lists them (scrivlet_fuzz_target): one line
# each, NAME, BINARY, MAX_LEN and the seed folders, separated by tabs.
mapfile -t targets < "$B/fuzz/fuzz-targets.txt"

pids=()
names=()
for t in "${targets[@]}"; do
  IFS=$'\t' read -r -a fields <<<"$t"
  name=${fields[0]} bin=${fields[1]} maxlen=${fields[2]}
  mkdir -p "$out/$name"
  args=(-max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$out/artifacts/$name-")
  # Further libFuzzer options for every target, e.g. "-fork=1 -ignore_crashes=1".
  read -r -a more <<<"${SCRIVLET_FUZZ_ARGS:-}"
  args+=("${more[@]}")
  [ "$maxlen" != 0 ] && args+=(-max_len="$maxlen")
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ASAN_OPTIONS=detect_leaks=1 \
    "$bin" "${args[@]}" "$out/$name" "${fields[@]:3}" >"$out/logs/$name.log" 2>&1 &
  pids+=($!)
  names+=("$name")
done
echo "fuzz: ${#pids[@]} targets for $seconds s; logs in $out/logs"

status=0
printf '%-14s %14s %8s %8s %8s  %s\n' target executions cov ft corpus found
for i in "${!pids[@]}"; do
  wait "${pids[$i]}"
  rc=$?
  name=${names[$i]}
  log=$out/logs/$name.log
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$')
  last=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' <<<"$last" | grep -o '[0-9]*')
  ft=$(grep -o 'ft: [0-9]*' <<<"$last" | grep -o '[0-9]*')
  corpus=$(ls "$out/$name" | wc -l)
  found=$(find "$out/artifacts" -name "$name-*" -newer "$out/.started" | wc -l)
  what="none"
  if [ "$rc" != 0 ] || [ "$found" != 0 ]; then
    status=1
    what="exit $rc, $found in $out/artifacts ($(grep -m1 -oE 'ERROR: [A-Za-z]+[^ ]*: [^ ]+|SUMMARY: .*' "$log" | head -1))"
  fi
  printf '%-14s %14s %8s %8s %8s  %s\n' "$name" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$corpus" "$what"
done
exit $status
