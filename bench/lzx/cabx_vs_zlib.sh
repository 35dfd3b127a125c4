#!/bin/bash
# Whole-process LZX decoding beside zlib's inflate, as a user meets it:
# `cabx test` of an LZX cabinet (2^21 window) against zlib_inflate_file on
# the same content (64 MiB by default), text and programs.
#   bench/lzx/cabx_vs_zlib.sh [BUILD [ROUNDS [SIZE]]]
# BUILD is a native build with the benchmarks (default build/native). Each
# round times the two processes one after the other, in alternating order;
# the figure is the median over the rounds of zlib's time / cabx's time
# (above 1: cabx is faster). The data is made once under BUILD. CABX=path
# times another cabx (an older build, say) on the same data.
set -euo pipefail
BUILD=${1:-build/native}
ROUNDS=${2:-9}
SIZE=${3:-67108864}
CABX=${CABX:-$BUILD/tools/cabx/cabx}
MAKE=$BUILD/bench/lzx/lzx_cab_make
ZLIB=$BUILD/bench/lzx/zlib_inflate_file
DATA=$BUILD/bench/lzx/data-$SIZE
for tool in "$CABX" "$MAKE" "$ZLIB"; do
    [ -x "$tool" ] || { echo "missing $tool: build $BUILD first" >&2; exit 2; }
done
mkdir -p "$DATA"
for kind in text programs; do
    [ -s "$DATA/$kind.cab" ] && [ -s "$DATA/$kind.zz" ] || "$MAKE" $kind "$SIZE" "$DATA"
done

seconds() {  # the wall time of one run of "$@", in seconds
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    echo "scale=6; ($end - $start) / 1000000000" | bc
}

echo "load: $(uptime | sed 's/.*load average: //')"
for kind in text programs; do
    "$CABX" test "$DATA/$kind.cab" >/dev/null  # warm the page cache
    "$ZLIB" "$DATA/$kind.zz"
    ratios=()
    for ((r = 0; r < ROUNDS; r++)); do
        if ((r % 2 == 0)); then
            ours=$(seconds "$CABX" test "$DATA/$kind.cab")
            ref=$(seconds "$ZLIB" "$DATA/$kind.zz")
        else
            ref=$(seconds "$ZLIB" "$DATA/$kind.zz")
            ours=$(seconds "$CABX" test "$DATA/$kind.cab")
        fi
        ratios+=("$(echo "scale=4; $ref / $ours" | bc)")
        printf '%-8s round %d: cabx %.3f s, zlib %.3f s\n' "$kind" $((r + 1)) "$ours" "$ref"
    done
    median=$(printf '%s\n' "${ratios[@]}" | sort -n | sed -n "$(((ROUNDS + 1) / 2))p")
    printf '%-8s cabx test at %.2fx the speed of zlib inflate (median of %d)\n' "$kind" "$median" "$ROUNDS"
done
echo "load: $(uptime | sed 's/.*load average: //')"
