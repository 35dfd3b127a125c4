#!/usr/bin/env bash
# Times the copy step under Wine against a plain file copy of the same bytes
# in the same prefix. A measurement, not a test: it prints a table and
# always exits 0 once it has run.
#
#   bench/copy/copy_bench.sh [BUILD]     BUILD defaults to build/ (the
#                                        layout scripts/test.sh makes)
#   BUILDS="NAME=EXTRACT_RUN.EXE ..." bench/copy/copy_bench.sh [BUILD]
#                                        also each named extract_run.exe (of
#                                        other builds) in turn, below
#
# It needs BUILD/windows (tests/windows/extract/extract_run.exe and the
# sample payload) and BUILD/native (tools/cabwrite/cabwrite,
# bench/copy/bench_copy_data). The payloads:
#  - the sample payload (29 files), from BUILD/windows/sample/payload.cab;
#  - about 50 MB in 40 files (text, program-like and incompressible bytes)
#    written by bench_copy_data, packed here with cabwrite --method mszip
#    (big), lzx:21 (big-lzx) and quantum:21 (big-quantum), and stored (big-
#    stored: the engine and the driver alone). The LZX and Quantum
#    cabinets take a minute to write; they are kept while the 50 MB stay
#    the same.
# For each, extract_run.exe times ExtractPayload (the engine, the decoder
# and the extraction driver, as the copy page runs them, drawing included)
# and a CopyFileA loop over the uncompressed files, as RUNS (default 9)
# adjacent pairs; the ratio reported is the median of the pairs' ratios
# extraction / copy. Then the LZX and Quantum extractions are timed in
# adjacent pairs with the MSZIP one of the same files: the median of the
# pairs' ratios is each method's copy step as a multiple of MSZIP's.
# Then the extraction's pre-flight alone (extract_run preflight: the setup
# file walked whole and every entry checked against an empty destination;
# median of RUNS), and BUILD/windows/bench/copy/bench_copy_parts.exe splits
# each extraction into decoding and I/O (the engine alone on a cabinet in
# memory with the output discarded, then with the adapter's reads, writes
# and both, and the writes with every file flushed; best of RUNS), so that
# a change can be told apart as decoder, I/O, flush or the copy page's
# updates (the difference between file->file and extract_ms).
# With BUILDS, last: the extraction of this build and of each named one,
# one after the other in every round, the order rotated from round to round
# (RUNS rounds, one prefix), its median per build and payload and the ratio
# to the first build named: builds told apart under the same load.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
runs=${RUNS:-9}
helper=$build/windows/tests/windows/extract/extract_run.exe
parts=$build/windows/bench/copy/bench_copy_parts.exe
cabwrite=$build/native/tools/cabwrite/cabwrite
datagen=$build/native/bench/copy/bench_copy_data
for f in "$helper" "$parts" "$cabwrite" "$datagen" "$build/windows/sample/payload.cab"; do
  [ -e "$f" ] || { echo "copy_bench: $f is missing: build first (scripts/test.sh)" >&2; exit 1; }
done
work=$build/bench-copy
rm -rf "$work/big" && mkdir -p "$work/big"

# The 50 MB payload: deterministic, so figures compare across runs.
"$datagen" "$work/big" "$build/windows/sample/payload"
pack() {  # pack PAYLOAD METHOD
  "$cabwrite" --method "$2" --attribs 20 --date 2025-06-14 --time 09:30:00 \
    -o "$work/$1.cab" "$work/big"/*.bin >/dev/null
}
pack big mszip
# The same files stored: the engine and the driver without the decoder.
pack big-stored stored
# LZX and Quantum, both at once, again only when the files changed.
stamp=$(cat "$work/big"/*.bin | sha256sum | cut -c1-64)
if [ "$(cat "$work/big-slow.stamp" 2>/dev/null)" != "$stamp" ] || [ ! -s "$work/big-lzx.cab" ] ||
   [ ! -s "$work/big-quantum.cab" ]; then
  rm -f "$work/big-slow.stamp"
  pack big-lzx lzx:21 & lzx=$!
  pack big-quantum quantum:21 & quantum=$!
  wait $lzx && wait $quantum
  echo "$stamp" > "$work/big-slow.stamp"
fi
payloads="sample big big-lzx big-quantum big-stored"

source "$repo/scripts/wine-env.sh"
wine_env_start "$work/env"
trap wine_env_stop EXIT
c=$WINEPREFIX/drive_c
mkdir -p "$c/bench/src-sample" "$c/bench/src-big"
cp "$build/windows/sample/payload"/* "$c/bench/src-sample/"
cp "$work/big"/*.bin "$c/bench/src-big/"
for p in $payloads; do
  cab=$work/$p.cab
  case $p in
    sample) cab=$build/windows/sample/payload.cab ;;
    big) ;;
    *) ln -s src-big "$c/bench/src-$p" ;;  # the same files
  esac
  { head -c 86186 /dev/zero; cat "$cab"; } > "$c/bench/$p.exe"
done

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ms_of() { sed -n "s/.* ms=\([0-9.]*\).*/\1/p" | head -n1; }

extract_once() {  # PAYLOAD [EXTRACT_RUN]
  rm -rf "$c/bench/x"; mkdir -p "$c/bench/x"
  local line; line=$(wine "${2:-$helper}" extract 'C:\bench\'$1.exe 'C:\bench\x\')
  case "$line" in result=0*) ;; *) echo "copy_bench: extraction failed: $line" >&2; exit 1 ;; esac
  echo "$line" | ms_of
}
copy_once() {
  rm -rf "$c/bench/y"; mkdir -p "$c/bench/y"
  wine "$helper" copy 'C:\bench\src-'$1 'C:\bench\y' | ms_of
}

printf '%-11s %10s %6s %12s %12s %7s\n' payload bytes files extract_ms copy_ms ratio
for p in $payloads; do
  bytes=$(cat "$c/bench/src-$p"/* | wc -c)
  files=$(ls "$c/bench/src-$p" | wc -l)
  wine "$helper" copy 'C:\bench\src-'$p 'C:\bench\warm' >/dev/null  # warm the caches
  ex=() cp_=() ratios=()
  # Adjacent pairs, the order swapped every round: the ratio of each pair
  # sees the same load, and its median is what is compared.
  for i in $(seq "$runs"); do
    if [ $((i % 2)) = 1 ]; then e=$(extract_once $p); k=$(copy_once $p)
    else k=$(copy_once $p); e=$(extract_once $p); fi
    [ -n "$e" ] && [ -n "$k" ] || exit 1
    ex+=("$e") cp_+=("$k")
    ratios+=("$(awk -v e="$e" -v k="$k" 'BEGIN {printf "%.3f", (k > 0 ? e / k : 0)}')")
  done
  printf '%-11s %10s %6s %12s %12s %7s\n' "$p" "$bytes" "$files" \
    "$(printf '%s\n' "${ex[@]}" | median)" "$(printf '%s\n' "${cp_[@]}" | median)" \
    "$(printf '%s\n' "${ratios[@]}" | median)"
done
echo "(times: medians of $runs runs; ratio: median of the $runs adjacent pairs' ratios)"
echo
echo "Each method's copy step against MSZIP's, same files (median of $runs adjacent pairs' ratios):"
for p in big-lzx big-quantum; do
  ratios=()
  for i in $(seq "$runs"); do
    if [ $((i % 2)) = 1 ]; then e=$(extract_once $p); m=$(extract_once big)
    else m=$(extract_once big); e=$(extract_once $p); fi
    [ -n "$e" ] && [ -n "$m" ] || exit 1
    ratios+=("$(awk -v e="$e" -v m="$m" 'BEGIN {printf "%.3f", (m > 0 ? e / m : 0)}')")
  done
  printf '%-11s / big  %s  (%s)\n' "$p" "$(printf '%s\n' "${ratios[@]}" | median)" "${ratios[*]}"
done
echo
echo "The pre-flight alone (extract_run preflight, median of $runs):"
for p in sample big big-stored; do
  rm -rf "$c/bench/x"; mkdir -p "$c/bench/x"
  pf=()
  for i in $(seq "$runs"); do
    line=$(wine "$helper" preflight 'C:\bench\'$p.exe 'C:\bench\x\' 2>/dev/null || true)
    case "$line" in preflight=1*) pf+=("$(echo "$line" | ms_of)") ;; *) pf=(); break ;; esac
  done
  if [ ${#pf[@]} -gt 0 ]; then
    printf '%-10s preflight_ms=%s\n' "$p" "$(printf '%s\n' "${pf[@]}" | median)"
  else
    printf '%-10s (this build has no pre-flight)\n' "$p"
  fi
done
echo
echo "The engine's share (bench_copy_parts, best of $runs; MB/s over the uncompressed bytes):"
for p in $payloads; do
  rm -rf "$c/bench/parts"; mkdir -p "$c/bench/parts"
  wine "$parts" 'C:\bench\'$p.exe 'C:\bench\parts' "$runs" | sed "s/^/$p  /"
done

[ -n "${BUILDS:-}" ] || exit 0
read -ra named <<< "this=$helper $BUILDS"
echo
echo "Each build in turn (median of $runs rounds, the order rotated every round; ratio to ${named[1]%%=*}):"
printf '%-10s' payload; for b in "${named[@]}"; do printf ' %12s' "${b%%=*}"; done; echo
n=${#named[@]}
for p in sample big big-stored; do
  for k in $(seq 0 $((n - 1))); do : > "$work/times-$k"; done
  for i in $(seq "$runs"); do
    for j in $(seq 0 $((n - 1))); do
      k=$(((i + j) % n))
      e=$(extract_once $p "${named[k]#*=}")
      [ -n "$e" ] || exit 1
      echo "$e" >> "$work/times-$k"
    done
  done
  printf '%-10s' "$p"
  base=$(median < "$work/times-1")
  for k in $(seq 0 $((n - 1))); do
    m=$(median < "$work/times-$k")
    printf ' %12s' "$m ($(awk -v m="$m" -v b="$base" 'BEGIN {printf "%.2f", (b > 0 ? m / b : 0)}'))"
  done
  echo
done
