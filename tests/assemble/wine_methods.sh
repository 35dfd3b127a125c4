#!/usr/bin/env bash
# The setup's own extraction (ExtractPayload in the Windows build's
# extract_run.exe, under Wine) over setup files assembled with every method
# and several windows from the sample payload: every file must come out as
# it went in.
#
# usage: wine_methods.sh SOURCE WINDOWS_BUILD ASSEMBLER WORK
set -euo pipefail
src=$1 build=$2 assemble=$3 work=$4
helper=$build/tests/windows/extract/extract_run.exe
for needed in "$helper" "$build/setup-image.exe" "$build/sample/payload"; do
  if [ ! -e "$needed" ]; then
    echo "skipped: $needed is not built"
    exit 77
  fi
done
rm -rf "$work"
mkdir -p "$work"
source "$src/scripts/wine-env.sh"
wine_env_start "$work/env"
trap wine_env_stop EXIT
drive=$WINEPREFIX/drive_c
count=$(ls "$build/sample/payload" | wc -l)
failed=0
for method in none mszip lzx:15 lzx:18 lzx:21 quantum:10 quantum:21; do
  name=${method/:/-}
  "$assemble" --image "$build/setup-image.exe" --licence "$src/sample/licence.txt" \
    --payload "$build/sample/payload" --compress "$method" -o "$drive/setup-$name.exe" >/dev/null
  mkdir -p "$drive/out-$name"
  result=$(wine "$helper" extract "C:\\setup-$name.exe" "C:\\out-$name\\" 2>/dev/null | grep '^result=' || true)
  if [[ "$result" != "result=0 progress=$((count - 1)) "* ]]; then
    echo "FAIL $method: $result"
    failed=1
  elif ! diff -r -q "$build/sample/payload" "$drive/out-$name"; then
    echo "FAIL $method: the extracted files differ"
    failed=1
  else
    echo "ok $method: $count files, setup file $(stat -c %s "$drive/setup-$name.exe") bytes"
  fi
done
exit $failed
