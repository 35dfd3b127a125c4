#!/usr/bin/env bash
# Runs one group of setup scenarios under Wine in one fresh prefix.
#
#   run.sh GROUP WINDOWS_BUILD WORKDIR
#
# A group is a list of scenario files (scenarios/GROUP.list), run in order in
# the same prefix (registry and files carry over from one to the next). A
# scenario is a driver script (see the README's "GUI test driver") whose
# lines "= value" state the expected results. The runner feeds the script to
# the driver and compares the driver's transcript with the one the scenario
# states; screenshots (shot NAME.bmp) are converted to PNG in WORKDIR/shots.
#
# Placeholders in scenarios: @SETUP@ the setup file, @LINKED@ the image as
# linked (shorter than the licence offset), @BROKEN@ the setup file with
# its cabinet cut in half, @OUT@ WORKDIR/out as a
# Windows path, @URL@ the publisher's web address (a build setting),
# @URLSIZE@ and @URLHEX@ its registry size and bytes, @PROGRAMFILES@ the
# program-files folder the prefix gives a 32-bit program (the proposal's
# parent).
# Exit 77 when the group needs the payload and the Windows build has no
# setup.exe (a skip on a developer's machine, a failure under CI).
set -u
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
group=$1
build=$(cd "$2" && pwd)
work=$3
list="$here/scenarios/$group.list"
[ -f "$list" ] || { echo "no group $group"; exit 2; }

mkdir -p "$work"
work=$(cd "$work" && pwd)
rm -rf "$work/out" "$work/shots" "$work/transcripts"
mkdir -p "$work/out" "$work/shots" "$work/transcripts"

winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

# The setup file: the Windows build's own, or (for the wizard scenarios,
# which need only the licence) the padded image with the sample licence.
setup="$build/setup.exe"
if [ ! -f "$setup" ]; then
  if grep -q '^#needs-payload' "$list"; then
    echo "SKIP: $build/setup.exe is missing (group $group needs the payload)"
    exit 77
  fi
  licence="$repo/sample/licence.txt"
  setup="$work/setup.exe"
  if [ -f "$licence" ]; then
    cat "$build/setup-image.exe" "$licence" > "$setup"
  else
    python3 - "$build/setup-image.exe" "$setup" <<'PY'
import sys
text = b''.join(b'Trial licence line %04d, not the product licence.\r\n' % i for i in range(80))[:3752] + b'\r\n'
open(sys.argv[2], 'wb').write(open(sys.argv[1], 'rb').read() + text)
PY
  fi
fi
# A setup file whose cabinet is cut in half, for the failed copy.
size=$(stat -c %s "$setup")
head -c $(( 86186 + (size - 86186) / 2 )) "$setup" > "$work/broken-setup.exe"
# The licence bytes as the setup carries them, for the verbatim comparison.
tail -c +82433 "$setup" | head -c 3754 > "$work/out/licence.expected"

# The publisher's web address is a setting of the Windows build.
url=$(sed -n 's/^SCRIVLET_PUBLISHER_URL:[A-Z]*=//p' "$build/CMakeCache.txt")
urlsize=$(( ${#url} + 1 ))
urlhex=$(printf '%s' "$url" | od -An -tx1 | tr -d ' \n')00

source "$repo/scripts/wine-env.sh"
wine_env_start "$work/wine" || { echo "cannot start the Wine environment"; exit 1; }
trap wine_env_stop EXIT
programfiles=$(wine_env_program_files)

status=0
while read -r scenario; do
  case "$scenario" in ''|'#'*) continue ;; esac
  src="$here/scenarios/$scenario.txt"
  script="$work/transcripts/$scenario.script"
  sed -e "s|@URLSIZE@|$urlsize|g" -e "s|@URL@|$url|g" -e "s|@URLHEX@|$urlhex|g" \
      -e "s|@LINKED@|$(winpath "$build/shell/setup-linked.exe" | sed 's/\\/\\\\/g')|g" \
      -e "s|@BROKEN@|$(winpath "$work/broken-setup.exe" | sed 's/\\/\\\\/g')|g" \
      -e "s|@SETUP@|$(winpath "$setup" | sed 's/\\/\\\\/g')|g" \
      -e "s|@PROGRAMFILES@|$(printf '%s' "$programfiles" | sed 's/\\/\\\\/g')|g" \
      -e "s|@OUT@|$(winpath "$work/out" | sed 's/\\/\\\\/g')|g" "$src" > "$script"
  # What the scenario expects: each command echoed, then its stated results.
  awk '/^[ \t]*$/ || /^[ \t]*#/ { next }
       /^[ \t]*=/ { sub(/^[ \t]*/, ""); print; next }
       { sub(/^[ \t]*/, ""); print "> " $0 }' "$script" > "$work/transcripts/$scenario.expected"
  start=$(date +%s%N)
  # Into a file, not a pipe: programs the setup starts keep its output open.
  timeout 120 wine "$build/driver.exe" -f "$(winpath "$script")" \
    > "$work/transcripts/$scenario.raw" 2>/dev/null
  tr -d '\r' < "$work/transcripts/$scenario.raw" > "$work/transcripts/$scenario.actual"
  took=$(( ($(date +%s%N) - start) / 1000000 ))
  if diff -u "$work/transcripts/$scenario.expected" "$work/transcripts/$scenario.actual" \
      > "$work/transcripts/$scenario.diff"; then
    printf 'PASS %s (%d ms)\n' "$scenario" "$took"
  else
    printf 'FAIL %s (%d ms)\n' "$scenario" "$took"
    cat "$work/transcripts/$scenario.diff"
    status=1
  fi
  # Checks the driver cannot make: files compared on the host (arguments:
  # the work folder, the prefix, the Windows build).
  if [ -x "$here/scenarios/$scenario.check" ]; then
    if ! "$here/scenarios/$scenario.check" "$work" "$WINEPREFIX" "$build"; then
      echo "FAIL $scenario (host check)"
      status=1
    fi
  fi
done < "$list"

for bmp in "$work"/out/*.bmp; do
  [ -f "$bmp" ] || continue
  convert "$bmp" "$work/shots/$(basename "${bmp%.bmp}").png" && rm -f "$bmp"
done
echo "screenshots: $work/shots"
exit $status
