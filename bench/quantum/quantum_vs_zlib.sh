#!/usr/bin/env bash
# Quantum decoding as a user meets it: the whole `cabx test` process on a
# Quantum cabinet (window bits 21) against zlib's inflate of the same
# content in a small program that also reads its file and discards its
# output (zlib_inflate). Prints, per kind of data, the median over ROUNDS of
# the speed ratio of two adjacent runs (zlib's time / cabx's time: 1.0 is
# zlib's speed), the order alternating from round to round.
#
#   bench/quantum/quantum_vs_zlib.sh [BUILD_DIR [WORK_DIR]]
#
# BUILD_DIR: the native build (default build/native). WORK_DIR (default
# BUILD_DIR/qbench) keeps the test data, made once:
#   text: C headers from /usr/include, sorted by path, up to 64 MiB;
#   prog: ELF files from /usr/bin and /usr/lib over 16 KiB, sorted, up to 64 MiB.
# ROUNDS (default 9), KINDS (default "text prog") and CABX (default
# BUILD_DIR/tools/cabx/cabx, for timing another build of cabx on the same
# data) come from the environment.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$repo/build/native}
work=${2:-$build/qbench}
rounds=${ROUNDS:-9}
kinds=${KINDS:-text prog}
cabx=${CABX:-$build/tools/cabx/cabx}
inflate=$build/bench/quantum/zlib_inflate
make=$build/bench/quantum/quantum_bench_data
mkdir -p "$work"

if [ ! -f "$work/text.cab" ]; then
    find /usr/include -name '*.h' -type f | LC_ALL=C sort | "$make" "$work/text" $((64 << 20))
fi
if [ ! -f "$work/prog.cab" ]; then
    find /usr/bin /usr/lib -type f -size +16k | LC_ALL=C sort | while read -r f; do
        if head -c 4 "$f" 2>/dev/null | cmp -s - <(printf '\177ELF'); then echo "$f"; fi
    done | "$make" "$work/prog" $((64 << 20))
fi

# Wall time of one run in seconds; the output is discarded.
elapsed() {
    local t0 t1
    t0=$(date +%s%N)
    "$@" >/dev/null
    t1=$(date +%s%N)
    echo $(((t1 - t0) / 1000))
}

echo "load: $(uptime)"
for kind in $kinds; do
    "$cabx" test "$work/$kind.cab" >/dev/null || { echo "cabx test failed on $kind.cab" >&2; exit 1; }
    ratios=()
    for ((r = 0; r < rounds; r++)); do
        if ((r % 2 == 0)); then
            q=$(elapsed "$cabx" test "$work/$kind.cab")
            z=$(elapsed "$inflate" "$work/$kind.zz")
        else
            z=$(elapsed "$inflate" "$work/$kind.zz")
            q=$(elapsed "$cabx" test "$work/$kind.cab")
        fi
        ratios+=("$(awk -v z="$z" -v q="$q" 'BEGIN { printf "%.3f", z / q }')")
        printf '%s round %d: cabx %d us, zlib %d us\n' "$kind" "$r" "$q" "$z"
    done
    median=$(printf '%s\n' "${ratios[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
    echo "$kind: ${ratios[*]} -> median $median x zlib's speed"
done
