#!/usr/bin/env bash
# End-to-end decoding speed: `cabx test` of large cabinets of every method,
# as a whole process, beside a reference decoder of the same data, also a
# whole process. See bench/e2e/README.md.
#
#   bench/e2e/e2e_bench.sh              # 64 MiB folders, 9 rounds
#   E2E_CASES="mszip-libdeflate mszip-zlib" bench/e2e/e2e_bench.sh
#
# Settings (environment):
#   E2E_BUILD     the native build (default build/native), which holds cabx,
#                 e2e_make and e2e_ref
#   E2E_CABX      another cabx to time (say, of an earlier version)
#   E2E_WORK      data and cabinets, made once and kept (default build/e2e)
#   E2E_SIZE_MIB  size of the folders (default 64; the libdeflate folder is
#                 three quarters of it, 48)
#   E2E_ROUNDS    rounds per pair (default 9)
#   E2E_CASES     pairs to run (default all): mszip-libdeflate mszip-zlib
#                 lzx quantum stored
#   E2E_DATA      text and/or programs (default both)
#   E2E_JOBS      cabinets made at the same time (default 4)
#   E2E_VERIFY    0 skips the check of every decoder's output before timing
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${E2E_BUILD:-$ROOT/build/native}
WORK=${E2E_WORK:-$ROOT/build/e2e}
SIZE_MIB=${E2E_SIZE_MIB:-64}
ROUNDS=${E2E_ROUNDS:-9}
CASES=${E2E_CASES:-mszip-libdeflate mszip-zlib lzx quantum stored}
DATA_KINDS=${E2E_DATA:-text programs}
VERIFY=${E2E_VERIFY:-1}

CABX=${E2E_CABX:-$BUILD/tools/cabx/cabx}
MAKE=$BUILD/bench/e2e/e2e_make
REF=$BUILD/bench/e2e/e2e_ref
for tool in "$CABX" "$MAKE" "$REF"; do
  [ -x "$tool" ] || { echo "e2e_bench: $tool is missing (build the native tree first)" >&2; exit 1; }
done
mkdir -p "$WORK"

size_of() {  # case -> bytes of its folder
  local mib=$((SIZE_MIB << 20))
  if [ "$1" = mszip-libdeflate ]; then echo $((mib / 4 * 3)); else echo "$mib"; fi
}

# ---- data: C headers, and programs and libraries (ELF files only) ----------
data_file() {  # kind bytes -> path, made when missing
  local path=$WORK/$1-$2.dat
  if [ ! -s "$path" ]; then
    # The list goes through a file: e2e_make stops reading once it has
    # enough, which would break the pipe of a longer find.
    if [ "$1" = text ]; then
      find /usr/include -type f -name '*.h' | LC_ALL=C sort > "$path.list"
      "$MAKE" data "$path.tmp" "$2" < "$path.list"
    else
      find /usr/bin /usr/lib -type f -size +4k 2> /dev/null | LC_ALL=C sort > "$path.list"
      "$MAKE" data "$path.tmp" "$2" elf < "$path.list"
    fi
    mv "$path.tmp" "$path"
    rm -f "$path.list"
  fi
  echo "$path"
}

# ---- cabinets and the references' inputs ---------------------------------------
kind_of() {  # case -> e2e_make kind
  case $1 in
    mszip-libdeflate) echo libdeflate ;;
    mszip-zlib) echo zlib ;;
    *) echo "$1" ;;
  esac
}

make_case() {  # case data-kind: the cabinet and the reference's input
  local c=$1 d=$2 bytes data base e8=
  bytes=$(size_of "$c")
  data=$(data_file "$d" "$bytes")
  base=$WORK/$c-$d-$bytes
  [ "$c" = lzx ] && [ "$d" = programs ] && e8=e8
  if [ ! -s "$base.cab" ]; then
    "$MAKE" cab "$(kind_of "$c")" "$data" "$base.cab.tmp" "$base.ref.tmp" $e8
    [ -e "$base.ref.tmp" ] && mv "$base.ref.tmp" "$base.ref"
    mv "$base.cab.tmp" "$base.cab"
  fi
}

ref_command() {  # case data-kind -> the reference's command line
  local c=$1 d=$2 base
  base=$WORK/$c-$d-$(size_of "$c")
  case $c in
    mszip-libdeflate) echo "$REF libdeflate $base.ref" ;;
    mszip-zlib) echo "$REF zlib $base.ref" ;;
    lzx | quantum) echo "$REF zlib-stream $base.ref" ;;
    stored) echo "$REF read $base.cab" ;;
  esac
}

echo "load before: $(uptime)"
echo "making the data and cabinets in $WORK (kept for later runs) ..."
# Data first (the cases share them), then the cabinets in parallel.
for d in $DATA_KINDS; do
  for c in $CASES; do data_file "$d" "$(size_of "$c")" > /dev/null; done
done
# At most E2E_JOBS (default 4) encoders at a time; the machine may be shared.
jobs_max=${E2E_JOBS:-4}
pids=()
for d in $DATA_KINDS; do
  for c in $CASES; do
    while (($(jobs -rp | wc -l) >= jobs_max)); do wait -n; done
    make_case "$c" "$d" &
    pids+=($!)
  done
done
for p in "${pids[@]}"; do wait "$p"; done

# ---- the check: both sides decode to exactly the data ------------------------------
if [ "$VERIFY" != 0 ]; then
  echo "checking every cabinet and reference against its data ..."
  for d in $DATA_KINDS; do
    for c in $CASES; do
      bytes=$(size_of "$c")
      base=$WORK/$c-$d-$bytes
      data=$WORK/$d-$bytes.dat
      out=$WORK/extract.tmp
      rm -rf "$out" && mkdir -p "$out"
      "$CABX" extract "$base.cab" "$out" > /dev/null
      cat "$out"/part*.bin | cmp -s - "$data" || { echo "e2e_bench: cabx output of $base.cab differs" >&2; exit 1; }
      rm -rf "$out"
      "$CABX" test "$base.cab" > /dev/null
      if [ "$c" != stored ]; then
        $(ref_command "$c" "$d") "$data" > /dev/null
      fi
    done
  done
fi

# ---- timing ---------------------------------------------------------------------
# One run, wall-clock microseconds.
run_us() {
  local start end
  start=${EPOCHREALTIME/./}
  "$@" > /dev/null
  end=${EPOCHREALTIME/./}
  echo $((end - start))
}

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

declare -A RESULT
for c in $CASES; do
  for d in $DATA_KINDS; do
    base=$WORK/$c-$d-$(size_of "$c")
    read -r -a ref <<< "$(ref_command "$c" "$d")"
    ours=("$CABX" test "$base.cab")
    run_us "${ours[@]}" > /dev/null  # warm the page cache
    run_us "${ref[@]}" > /dev/null
    ratios=() oursT=() refT=()
    for ((r = 0; r < ROUNDS; r++)); do
      # Ours, then the reference; the next round the other way round.
      if ((r % 2 == 0)); then
        o=$(run_us "${ours[@]}"); f=$(run_us "${ref[@]}")
      else
        f=$(run_us "${ref[@]}"); o=$(run_us "${ours[@]}")
      fi
      ratios+=("$(awk -v f="$f" -v o="$o" 'BEGIN {printf "%.4f", f / o}')")
      oursT+=("$o") refT+=("$f")
    done
    ratio=$(printf '%s\n' "${ratios[@]}" | median)
    ms_ours=$(printf '%s\n' "${oursT[@]}" | median)
    ms_ref=$(printf '%s\n' "${refT[@]}" | median)
    RESULT[$c/$d]=$(printf '%.2f' "$ratio")
    printf '%-17s %-9s ratio %5.2f  (median cabx %7.1f ms, reference %7.1f ms; ratios %s)\n' \
      "$c" "$d" "$ratio" "$(awk -v t="$ms_ours" 'BEGIN {print t / 1000}')" \
      "$(awk -v t="$ms_ref" 'BEGIN {print t / 1000}')" "${ratios[*]}"
  done
done

describe() {
  case $1 in
    mszip-libdeflate) echo "MSZIP, frames compressed on their own by libdeflate level 6, $(awk -v b="$(size_of "$1")" 'BEGIN {print b / 1048576}') MiB, against libdeflate's decompressor on the same frames" ;;
    mszip-zlib) echo "MSZIP, frames chained by zlib (sync flush), $SIZE_MIB MiB, against zlib's inflate with the previous frame as history" ;;
    lzx) echo "LZX, window 2^21, against zlib's inflate of the same $SIZE_MIB MiB content" ;;
    quantum) echo "Quantum, window 2^21, against zlib's inflate of the same content" ;;
    stored) echo "stored, against a plain read of the cabinet in 32768-byte pieces" ;;
  esac
}

echo
echo "cabx test's speed as a multiple of the reference's (median of $ROUNDS ratios of adjacent runs)"
echo
header="| pair (same data, same run) |"
rule="|---|"
for d in $DATA_KINDS; do header+=" $d |"; rule+="---|"; done
echo "$header"
echo "$rule"
for c in $CASES; do
  line="| $(describe "$c") |"
  for d in $DATA_KINDS; do line+=" ${RESULT[$c/$d]}× |"; done
  echo "$line"
done
echo
echo "load after: $(uptime)"
