#!/usr/bin/env bash
# The integration steps under Wine, in one fresh prefix: the probe program
# runs each group of scenarios against the real registry, shell and file
# system, then the prefix is restarted to carry out the deferred replacement.
#
#   run.sh WINDOWS_BUILD WORKDIR
set -u
windows_build=$1
work=$2
repo=$(cd "$(dirname "$0")/../../.." && pwd)
probe_build="$windows_build/tests/windows/integration"
trace_dll="$windows_build/tests/windows/trace/trace.dll"
for f in "$probe_build/integration_probe.exe" "$probe_build/probe_lib.dll" "$probe_build/probe_import_lib.dll" "$trace_dll" "$windows_build/setup-image.exe"; do
  [ -f "$f" ] || { echo "missing $f"; exit 1; }
done

source "$repo/scripts/wine-env.sh"
wine_env_start "$work" || exit 1
trap wine_env_stop EXIT
mkdir -p "$WINEPREFIX/drive_c/probe"
cp "$probe_build/integration_probe.exe" "$probe_build/probe_lib.dll" "$probe_build/probe_import_lib.dll" \
   "$trace_dll" "$WINEPREFIX/drive_c/probe/"

status=0
probe() {
  echo "---- $1"
  timeout 120 wine 'C:\probe\integration_probe.exe' "$@" </dev/null
  local rc=$?
  [ $rc -eq 0 ] || { echo "---- $1 exited with $rc"; status=1; }
}

probe register
probe shortcuts
probe associations
probe restart
probe product-imports
cp "$windows_build/setup-image.exe" "$WINEPREFIX/drive_c/probe/"
probe manifest 'C:\probe\setup-image.exe'
# Answering No left the replacement pending: a restart of the prefix runs it.
wineboot -r >/dev/null 2>&1
probe restart-after
probe restart-yes
exit $status
