#!/usr/bin/env bash
# Whole runs of the real setup.exe in one fresh prefix, driven by the GUI
# test driver, with the probe program preparing and reading back what the
# registration sequence and the deferred replacement left behind.
#
#   setup_runs.sh WINDOWS_BUILD WORKDIR
#
# Scenarios (scenarios/NAME.txt) are driver scripts whose "= value" lines
# state the expected transcript. Exit 77 when the build has no setup.exe or
# driver (a skip on a developer's machine, a failure under CI).
set -u
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
build=$(cd "$1" && pwd)
work=$2
probe_build="$build/tests/windows/integration"
for f in "$build/setup.exe" "$build/driver.exe" "$probe_build/integration_probe.exe"; do
  [ -f "$f" ] || { echo "SKIP: $f is not built"; exit 77; }
done

mkdir -p "$work"
work=$(cd "$work" && pwd)
rm -rf "$work/transcripts"; mkdir -p "$work/transcripts"
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

source "$repo/scripts/wine-env.sh"
wine_env_start "$work/wine" || { echo "cannot start the Wine environment"; exit 1; }
holder=
cleanup() {
  if [ -n "$holder" ]; then touch "$WINEPREFIX/drive_c/probe/release"; wait "$holder" 2>/dev/null; fi
  wine_env_stop
}
trap cleanup EXIT
probe_dir="$WINEPREFIX/drive_c/probe"
mkdir -p "$probe_dir"
cp "$probe_build/integration_probe.exe" "$probe_dir/"

status=0
probe() {
  echo "---- probe $*"
  timeout 120 wine 'C:\probe\integration_probe.exe' "$@" </dev/null || { echo "FAIL probe $1"; status=1; }
}
scenario() {
  local name=$1 script="$work/transcripts/$1.script"
  sed -e "s|@SETUP@|$(winpath "$build/setup.exe" | sed 's/\\/\\\\/g')|g" "$here/scenarios/$name.txt" > "$script"
  awk '/^[ \t]*$/ || /^[ \t]*#/ { next }
       /^[ \t]*=/ { sub(/^[ \t]*/, ""); print; next }
       { sub(/^[ \t]*/, ""); print "> " $0 }' "$script" > "$work/transcripts/$name.expected"
  # Into a file, not a pipe: the tray program that the setup starts inherits
  # the output and outlives the run.
  timeout 150 wine "$build/driver.exe" -f "$(winpath "$script")" 2>/dev/null </dev/null \
    > "$work/transcripts/$name.raw"
  tr -d '\r' < "$work/transcripts/$name.raw" > "$work/transcripts/$name.actual"
  if diff -u "$work/transcripts/$name.expected" "$work/transcripts/$name.actual"; then
    echo "PASS $name"
  else
    echo "FAIL $name"; status=1
  fi
}
# Loads the installed shell extension in a process of its own until released.
hold() {
  rm -f "$probe_dir/release" "$probe_dir/holding"
  wine 'C:\probe\integration_probe.exe' hold 'C:\Scrivlet\scrvshl.dll' "$@" </dev/null &
  holder=$!
  for _ in $(seq 100); do [ -f "$probe_dir/holding" ] && return; sleep 0.1; done
  echo "FAIL the shell extension could not be held"; status=1
}
release() {
  touch "$probe_dir/release"; wait "$holder" 2>/dev/null; holder=
  rm -f "$probe_dir/release"
}

probe full-prepare
scenario first-all-on
probe full-first
probe full-old-link
scenario second-options-off
probe full-second
probe mark
hold
scenario in-use-same-build
probe full-settled
release
probe age 3
hold
scenario in-use-older-build
probe full-pending
scenario in-use-again
probe full-pending
release
# No was the answer: a restart of the prefix carries out the replacement.
wineboot -r >/dev/null 2>&1
dest="$WINEPREFIX/drive_c/Scrivlet"
replaced() {
  if cmp -s "$dest/scrvshl.dll" "$build/sample/payload/scrvshl.dll" && [ ! -e "$dest/scrvshl2.dll" ]; then
    echo "PASS $1: the new shell extension took the old name"
  else
    echo "FAIL $1: scrvshl.dll $(cmp "$dest/scrvshl.dll" "$build/sample/payload/scrvshl.dll" 2>&1)," \
         "scrvshl2.dll $( [ -e "$dest/scrvshl2.dll" ] && echo present || echo gone)"
    status=1
  fi
}
replaced "after wineboot -r"
# Yes this time: the setup's restart request (Wine ends the windowed
# processes and carries out the operations instead of rebooting). The holder
# lets go once the new copy is written, as the shell would at a restart.
probe mark
probe age 3
hold 'C:\Scrivlet\scrvshl2.dll'
scenario in-use-restart-yes
release
replaced "after the restart request"
exit $status
