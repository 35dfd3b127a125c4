#!/usr/bin/env bash
# Whole runs of the real setup.exe in one fresh prefix, driven by the GUI
# test driver, with the probe program preparing and reading back what the
# registration sequence and the deferred replacement left behind.
#
#   setup_runs.sh WINDOWS_BUILD WORKDIR [win64]
#
# In a 32-bit prefix the runs install into C:\Scrivlet; in a 64-bit one
# (win64: the 32-bit setup under WOW64) into the folder the setup proposes
# there, under "Program Files (x86)", and the registry views are checked.
# Scenarios (scenarios/NAME.txt) are driver scripts whose "= value" lines
# state the expected transcript; @PROPOSAL@ stands for the proposed folder,
# @DEST@ for the one typed. Exit 77 when the build has no setup.exe or
# driver (a skip on a developer's machine, a failure under CI).
set -u
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
build=$(cd "$1" && pwd)
work=$2
export SCRIVLET_WINE_ARCH=${3:-win32}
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
  local status=$?
  if [ -n "$holder" ]; then touch "$WINEPREFIX/drive_c/probe/release"; wait "$holder" 2>/dev/null; fi
  wine_env_stop "$status"
}
trap cleanup EXIT
probe_dir="$WINEPREFIX/drive_c/probe"
mkdir -p "$probe_dir"
cp "$probe_build/integration_probe.exe" "$probe_dir/"

# Where the setup proposes to install, as this prefix gives a 32-bit
# program its program-files folder; a 64-bit prefix must give the WOW64 one.
proposal="$(wine_env_program_files)\\Scrivlet"
if [ "$SCRIVLET_WINE_ARCH" = win64 ]; then
  [ "$proposal" = 'C:\Program Files (x86)\Scrivlet' ] || { echo "FAIL not a 64-bit prefix: $proposal"; exit 1; }
  dest=$proposal
else
  dest='C:\Scrivlet'
fi
export SCRIVLET_PROBE_DEST="$dest\\"
dest_unix="$WINEPREFIX/drive_c/$(printf '%s' "${dest#C:\\}" | tr '\\' /)"
sed_text() { printf '%s' "$1" | sed 's/[\\&|]/\\&/g'; }

status=0
probe() {
  echo "---- probe $*"
  timeout 120 wine 'C:\probe\integration_probe.exe' "$@" </dev/null || { echo "FAIL probe $1"; status=1; }
}
scenario() {
  local name=$1 script="$work/transcripts/$1.script"
  sed -e "s|@SETUP@|$(sed_text "$(winpath "$build/setup.exe")")|g" -e "s|@PROPOSAL@|$(sed_text "$proposal")|g" \
      -e "s|@DEST@|$(sed_text "$dest")|g" "$here/scenarios/$name.txt" > "$script"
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
  wine 'C:\probe\integration_probe.exe' hold "$dest\\scrvshl.dll" "$@" </dev/null &
  holder=$!
  for _ in $(seq 100); do [ -f "$probe_dir/holding" ] && return; sleep 0.1; done
  echo "FAIL the shell extension could not be held"; status=1
}
release() {
  touch "$probe_dir/release"; wait "$holder" 2>/dev/null; holder=
  rm -f "$probe_dir/release"
}

# Every file of the payload in the destination folder, byte for byte, and
# none under the other program-files folder of a 64-bit prefix.
installed() {
  local f bad=
  for f in "$build"/sample/payload/*; do
    cmp -s "$f" "$dest_unix/$(basename "$f")" || bad="$bad $(basename "$f")"
  done
  [ "$SCRIVLET_WINE_ARCH" != win64 ] || [ ! -e "$WINEPREFIX/drive_c/Program Files/Scrivlet" ] ||
    bad="$bad (a folder C:\Program Files\Scrivlet)"
  if [ -z "$bad" ]; then echo "PASS the payload lies in $dest"; else echo "FAIL in $dest:$bad"; status=1; fi
}

probe full-prepare
scenario first-all-on
installed
probe full-first
[ "$SCRIVLET_WINE_ARCH" != win64 ] || probe full-views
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
replaced() {
  if cmp -s "$dest_unix/scrvshl.dll" "$build/sample/payload/scrvshl.dll" && [ ! -e "$dest_unix/scrvshl2.dll" ]; then
    echo "PASS $1: the new shell extension took the old name"
  else
    echo "FAIL $1: scrvshl.dll $(cmp "$dest_unix/scrvshl.dll" "$build/sample/payload/scrvshl.dll" 2>&1)," \
         "scrvshl2.dll $( [ -e "$dest_unix/scrvshl2.dll" ] && echo present || echo gone)"
    status=1
  fi
}
replaced "after wineboot -r"
# Yes this time: the setup's restart request (Wine ends the windowed
# processes and carries out the operations instead of rebooting). The holder
# lets go once the new copy is written, as the shell would at a restart.
probe mark
probe age 3
hold "$dest\\scrvshl2.dll"
scenario in-use-restart-yes
release
replaced "after the restart request"
exit $status
