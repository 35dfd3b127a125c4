#!/usr/bin/env bash
# The Windows build of the Quantum decoder under Wine, in one fresh prefix:
# quantum_win.exe runs its round trips and the independent samples. Without
# the samples folder the round trips still run, and the test then exits 77
# (a skip on a developer's machine, a failure under CI).
#
#   run.sh WINDOWS_BUILD WORKDIR SAMPLES_DIR
set -u
windows_build=$1
work=$2
samples=${3:-}
repo=$(cd "$(dirname "$0")/../../.." && pwd)
exe="$windows_build/tests/windows/quantum/quantum_win.exe"
[ -f "$exe" ] || { echo "missing $exe"; exit 1; }

source "$repo/scripts/wine-env.sh"
wine_env_start "$work" || exit 1
trap wine_env_stop EXIT
cp "$exe" "$WINEPREFIX/drive_c/quantum_win.exe"
if [ -n "$samples" ] && [ -f "$samples/manifest.json" ]; then
  timeout 240 wine 'C:\quantum_win.exe' "Z:$(realpath "$samples" | tr / '\\')" </dev/null
else
  timeout 240 wine 'C:\quantum_win.exe' </dev/null || exit
  echo "SKIP: the sample cabinets are not at '$samples' (the round trips passed)"
  exit 77
fi
