#!/usr/bin/env bash
# Planted libraries: the trace library (tests/windows/trace) is copied under
# the names of system libraries into the folder that holds setup.exe (the
# user's Downloads folder) and into the folder the setup is started from.
# A whole installation with every option on must leave no trace: the setup
# loads no code from either folder. The integration probe then reads back
# what the installation wrote, to show that every feature still worked.
#
#   run.sh WINDOWS_BUILD WORKDIR
#
# First, as a counter-check, the trace program loads every name the ordinary
# way from the same folders: the names it finds there prove that the planted
# files are loadable at all (Wine prefers its own builtin copy of most
# system libraries, so only some names can be planted under Wine), and they
# are printed as the measurement they are.
set -u
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
build=$(cd "$1" && pwd)
work=$2
trace_build="$build/tests/windows/trace"
probe="$build/tests/windows/integration/integration_probe.exe"
for f in "$build/setup.exe" "$build/driver.exe" "$trace_build/trace.dll" "$trace_build/trace_control.exe" "$probe"; do
  [ -f "$f" ] || { echo "missing $f"; exit 1; }
done
mkdir -p "$work"
work=$(cd "$work" && pwd)
rm -rf "$work/transcripts"; mkdir -p "$work/transcripts"

# The libraries that installers are known to pick up from their own folder,
# the ones the setup uses, and the setup's own static imports (which the
# system must never take from there either).
names="shcore uxtheme version propsys dwmapi cryptbase cryptsp profapi userenv imm32 msimg32
  setupapi windowscodecs oleacc apphelp winmm secur32 shfolder linkinfo ntshrui mpr netapi32
  shlwapi shell32 ole32 oleaut32 comctl32 comdlg32 usp10 msctf combase sechost rpcrt4 clbcatq
  wintrust crypt32 bcrypt sspicli ntmarta iertutil urlmon wininet explorerframe actxprxy
  browseui srvcli wkscli samcli netutils logoncli dsrole devobj cfgmgr32 dhcpcsvc wer faultrep
  sxs msftedit riched20 gdiplus kernelbase win32u ntdll kernel32 user32 gdi32 advapi32 msvcrt"

source "$repo/scripts/wine-env.sh"
wine_env_start "$work/wine" || { echo "cannot start the Wine environment"; exit 1; }
trap wine_env_stop EXIT
c="$WINEPREFIX/drive_c"
downloads="$c/users/root/Downloads"   # beside setup.exe
start="$c/start"                      # the setup's working folder
mkdir -p "$downloads" "$start" "$c/probe" "$c/control"
for n in $names; do
  cp "$trace_build/trace.dll" "$downloads/$n.dll"
  cp "$trace_build/trace.dll" "$start/$n.dll"
done
cp "$probe" "$c/probe/"
status=0
traces() { ls "$c/trace" 2>/dev/null | sed 's/\.dll\.txt$//I' | tr 'A-Z' 'a-z' | sort | tr '\n' ' '; }

# The counter-check: from the Downloads folder itself, then from elsewhere
# with the working folder as the current folder.
cp "$trace_build/trace_control.exe" "$downloads/" 
(cd "$downloads" && wine 'C:\users\root\Downloads\trace_control.exe' $names >/dev/null 2>&1 </dev/null)
from_program=$(traces); rm -rf "$c/trace" "$downloads/trace_control.exe"
cp "$trace_build/trace_control.exe" "$c/control/"
(cd "$start" && wine 'C:\control\trace_control.exe' $names >/dev/null 2>&1 </dev/null)
from_working=$(traces); rm -rf "$c/trace"
echo "taken from the program's folder by a plain LoadLibrary: $from_program"
echo "taken from the working folder by a plain LoadLibrary: $from_working"
case " $from_program" in *" shcore "*) ;; *) echo "FAIL the planted shcore.dll does not load from the program's folder"; status=1 ;; esac
[ -n "$from_working" ] || { echo "FAIL no planted library loads from the working folder"; status=1; }

# The installation itself, the driver started from the working folder so
# that the setup inherits it.
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
cp "$build/setup.exe" "$downloads/setup.exe"
timeout 120 wine 'C:\probe\integration_probe.exe' full-prepare >/dev/null 2>&1 </dev/null
scenario() {
  local name=$1 script="$work/transcripts/$1.script"
  sed -e 's|@SETUP@|C:\\users\\root\\Downloads\\setup.exe|g' "$here/$name.txt" > "$script"
  awk '/^[ \t]*$/ || /^[ \t]*#/ { next }
       /^[ \t]*=/ { sub(/^[ \t]*/, ""); print; next }
       { sub(/^[ \t]*/, ""); print "> " $0 }' "$script" > "$work/transcripts/$name.expected"
  # Into a file, not a pipe: the programs the setup starts keep its output open.
  (cd "$start" && timeout 150 wine "$build/driver.exe" -f "$(winpath "$script")" 2>/dev/null </dev/null \
    > "$work/transcripts/$name.raw")
  tr -d '\r' < "$work/transcripts/$name.raw" > "$work/transcripts/$name.actual"
  if diff -u "$work/transcripts/$name.expected" "$work/transcripts/$name.actual"; then
    echo "PASS $name"
  else
    echo "FAIL $name"; status=1
  fi
}
scenario walk
left=$(traces)
if [ -z "$left" ]; then
  echo "PASS no planted library was loaded"
else
  echo "FAIL planted libraries were loaded: $left"
  cat "$c"/trace/* | tr -d '\r'
  status=1
fi
echo "---- probe full-first"
(cd "$c/probe" && timeout 120 wine 'C:\probe\integration_probe.exe' full-first </dev/null) || { echo "FAIL the installation's results"; status=1; }
scenario missing-library
exit $status
