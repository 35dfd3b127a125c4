#!/usr/bin/env bash
# Two builds of cabx, whole `cabx test` processes on the same cabinet, in
# alternating order: A B, then B A, and so on. Prints the median of the
# ratios time(A) / time(B) of adjacent runs (above 1: B is faster), each
# order's median on its own (the second run of a pair may gain from its
# place alone), the ratio of the two fastest runs (what is left when other
# work on the machine is set aside) and the load.
#
#   bench/e2e/ab.sh OLD/cabx NEW/cabx build/e2e/lzx-programs-67108864.cab [rounds]
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: ab.sh CABX_A CABX_B CABINET [ROUNDS]" >&2; exit 2; }
A=$1 B=$2 CAB=$3 ROUNDS=${4:-15}
run() {  # cabx -> nanoseconds of one `cabx test`
  local t0 t1
  t0=$(date +%s%N)
  "$1" test "$CAB" > /dev/null
  t1=$(date +%s%N)
  echo $((t1 - t0))
}
median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
uptime
run "$A" > /dev/null; run "$B" > /dev/null
ab= ba= mina= minb=
for ((r = 0; r < ROUNDS; r++)); do
  if ((r % 2 == 0)); then ta=$(run "$A"); tb=$(run "$B"); ab+="$(echo "$ta $tb" | awk '{printf "%.4f", $1/$2}') "
  else tb=$(run "$B"); ta=$(run "$A"); ba+="$(echo "$ta $tb" | awk '{printf "%.4f", $1/$2}') "; fi
  if [ -z "$mina" ] || ((ta < mina)); then mina=$ta; fi
  if [ -z "$minb" ] || ((tb < minb)); then minb=$tb; fi
done
all="$ab$ba"
printf 'A then B: %s median %s\n' "$ab" "$(tr ' ' '\n' <<< "$ab" | grep . | median)"
printf 'B then A: %s median %s\n' "$ba" "$(tr ' ' '\n' <<< "$ba" | grep . | median)"
printf 'time(A)/time(B): median %s of %d rounds; %s\n' "$(tr ' ' '\n' <<< "$all" | grep . | median)" \
  "$ROUNDS" "$(echo "$mina $minb" | awk '{printf "fastest runs %.1f / %.1f ms = %.4f", $1/1e6, $2/1e6, $1/$2}')"
uptime
