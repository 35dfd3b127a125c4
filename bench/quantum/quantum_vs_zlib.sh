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
#   prog: ELF files from /usr/bin and /usr/lib over 16 KiB, sorted, up to 64 MiB;
#   gz:   incompressible bytes, the first 24 MiB of those ELF files
#         compressed by gzip -6 (the encoder takes about two minutes).
# ROUNDS (default 9), KINDS (default "text prog gz") and CABX (default
# BUILD_DIR/tools/cabx/cabx, for timing another build of cabx on the same
# data) come from the environment. Each kind's line also gives cabx's
# median speed in MB/s of output.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$repo/build/native}
work=${2:-$build/qbench}
rounds=${ROUNDS:-9}
kinds=${KINDS:-text prog gz}
cabx=${CABX:-$build/tools/cabx/cabx}
inflate=$build/bench/quantum/zlib_inflate
make=$build/bench/quantum/quantum_bench_data
mkdir -p "$work"

# The file lists go through files: quantum_bench_data stops reading once it
# has enough, which would break the pipe of a longer listing (and, under
# pipefail, end the script).
make_kind() {  # make_kind KIND MAXBYTES LISTER: KIND.cab and KIND.zz, LISTER writing KIND.list
    [ -f "$work/$1.cab" ] && [ -f "$work/$1.zz" ] && return
    "$3" > "$work/$1.list"
    "$make" "$work/$1" "$2" < "$work/$1.list"
}
text_files() { find /usr/include -name '*.h' -type f | LC_ALL=C sort; }
elf_files() {
    find /usr/bin /usr/lib -type f -size +16k 2>/dev/null | LC_ALL=C sort > "$work/elf.candidates"
    while read -r f; do
        if head -c 4 "$f" 2>/dev/null | cmp -s - <(printf '\177ELF'); then echo "$f"; fi
    done < "$work/elf.candidates"
}
gz_file() {
    elf_files > "$work/elf.list"
    # head ends the pipe early on purpose: no pipefail here.
    (set +o pipefail; xargs -d '\n' cat -- < "$work/elf.list" 2>/dev/null | gzip -6 |
        head -c $((24 << 20)) > "$work/gz.bin")
    echo "$work/gz.bin"
}
for kind in $kinds; do
    case $kind in
    text) make_kind text $((64 << 20)) text_files ;;
    prog) make_kind prog $((64 << 20)) elf_files ;;
    gz) make_kind gz $((24 << 20)) gz_file ;;
    *) echo "quantum_vs_zlib: unknown kind $kind" >&2; exit 2 ;;
    esac
done

# Wall time of one run in microseconds; the output is discarded.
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
    ratios=() times=()
    for ((r = 0; r < rounds; r++)); do
        if ((r % 2 == 0)); then
            q=$(elapsed "$cabx" test "$work/$kind.cab")
            z=$(elapsed "$inflate" "$work/$kind.zz")
        else
            z=$(elapsed "$inflate" "$work/$kind.zz")
            q=$(elapsed "$cabx" test "$work/$kind.cab")
        fi
        times+=("$q")
        ratios+=("$(awk -v z="$z" -v q="$q" 'BEGIN { printf "%.3f", z / q }')")
        printf '%s round %d: cabx %d us, zlib %d us\n' "$kind" "$r" "$q" "$z"
    done
    median=$(printf '%s\n' "${ratios[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
    qmed=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
    bytes=$("$cabx" list "$work/$kind.cab" | awk '$NF == "data.bin" { print $1 }')
    mbs=$(awk -v b="$bytes" -v t="$qmed" 'BEGIN { printf "%.0f", b / t }')
    echo "$kind: ${ratios[*]} -> median $median x zlib's speed; cabx $mbs MB/s (median $qmed us)"
done
