#!/usr/bin/env bash
# Two builds of cabx on one cabinet: whole `cabx test` processes, timed in
# adjacent pairs, in both orders. See bench/e2e/README.md.
#
#   bench/e2e/cabx_ab.sh CABX_BEFORE CABX_TRIED CABINET [ROUNDS]
#
# First ROUNDS pairs with the build before run first, then ROUNDS pairs with
# the tried build first (default 15 each), after one warm-up run of each.
# Each pair gives time(before) / time(tried): above 1, the tried build is
# faster. The second run of a pair gains a few per cent from its place
# alone, so each order's median is printed, and their geometric mean, the
# estimate with that bias cancelled; then the ratio of the two builds'
# fastest runs, the steadiest figure while other work shares the machine.
set -euo pipefail

[ $# -ge 3 ] || { echo "usage: $0 CABX_BEFORE CABX_TRIED CABINET [ROUNDS]" >&2; exit 2; }
BEFORE=$1 TRIED=$2 CAB=$3 ROUNDS=${4:-15}
for tool in "$BEFORE" "$TRIED"; do
  [ -x "$tool" ] || { echo "cabx_ab: $tool is not executable" >&2; exit 1; }
done

run_us() {  # cabx -> microseconds of one whole `cabx test` of the cabinet
  local start end
  start=$(date +%s%N)
  "$1" test "$CAB" > /dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}

median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "load before: $(uptime | sed 's/.*load average/load average/')"
run_us "$BEFORE" > /dev/null
run_us "$TRIED" > /dev/null
declare -a first second
fastest_b= fastest_t=
for order in before-first tried-first; do
  ratios=()
  for _ in $(seq "$ROUNDS"); do
    if [ "$order" = before-first ]; then
      b=$(run_us "$BEFORE"); t=$(run_us "$TRIED")
    else
      t=$(run_us "$TRIED"); b=$(run_us "$BEFORE")
    fi
    ratios+=("$(awk -v b="$b" -v t="$t" 'BEGIN { printf "%.4f", b / t }')")
    if [ -z "$fastest_b" ] || ((b < fastest_b)); then fastest_b=$b; fi
    if [ -z "$fastest_t" ] || ((t < fastest_t)); then fastest_t=$t; fi
  done
  m=$(median "${ratios[@]}")
  echo "$order: median time(before) / time(tried) $m; rounds: ${ratios[*]}"
  if [ "$order" = before-first ]; then first=("$m"); else second=("$m"); fi
done
awk -v a="${first[0]}" -v b="${second[0]}" 'BEGIN { printf "both orders: %.4f (above 1: the tried build is faster)\n", sqrt(a * b) }'
awk -v b="$fastest_b" -v t="$fastest_t" 'BEGIN { printf "fastest runs: %.1f / %.1f ms = %.4f\n", b / 1000, t / 1000, b / t }'
echo "load after: $(uptime | sed 's/.*load average/load average/')"
