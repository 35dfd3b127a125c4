#!/usr/bin/env bash
# Builds setup.exe with its sample payload and runs it under Wine: on your
# display when DISPLAY is set, otherwise headless under Xvfb. The GUI test
# driver walks the wizard from the welcome page to Finish and saves a
# screenshot of each step; the script says where they are.
#
#   scripts/demo.sh
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
J=${SCRIVLET_JOBS:-$(nproc)}
B=${SCRIVLET_BUILD:-$repo/build}

bash scripts/install-deps.sh
echo "==== Native build"
cmake -S . -B "$B/native" -DSCRIVLET_WINDOWS_BUILD="$B/windows" >/dev/null
cmake --build "$B/native" -j"$J"
echo "==== Windows build"
cmake -S . -B "$B/windows" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
      -DCMAKE_BUILD_TYPE=MinSizeRel -DSCRIVLET_HOST_BUILD="$B/native" >/dev/null
cmake --build "$B/windows" -j"$J"

demo=$B/demo
setup=$B/windows/setup.exe
mkdir -p "$demo"
if [ ! -f "$setup" ]; then
  # A Windows build without the native tools has no setup.exe: the image
  # and the licence make the setup, and its copy page reports that it
  # cannot extract.
  echo "demo: no $setup; running the image with the sample licence"
  setup=$demo/setup.exe
  if [ -f sample/licence.txt ]; then
    cat "$B/windows/setup-image.exe" sample/licence.txt > "$setup"
  else
    python3 -c 'import sys
text = b"".join(b"Trial licence line %04d, not the product licence.\r\n" % i for i in range(80))
sys.stdout.buffer.write(open(sys.argv[1], "rb").read() + text[:3752] + b"\r\n")' "$B/windows/setup-image.exe" > "$setup"
  fi
fi

source scripts/wine-env.sh
if [ -n "${DISPLAY:-}" ]; then
  echo "demo: on your display $DISPLAY"
  _wine_env_make_template
  rm -rf "$demo/wine"; mkdir -p "$demo/wine/home"
  cp -a "$SCRIVLET_WINE_TEMPLATE" "$demo/wine/prefix"
  export WINEPREFIX="$demo/wine/prefix" HOME="$demo/wine/home"
  trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
else
  echo "demo: no DISPLAY, headless under Xvfb"
  wine_env_start "$demo/wine"
  export SCRIVLET_KEEP_PREFIX=1 # the installation stays for a look
  trap wine_env_stop EXIT
fi

shots=$demo/shots
rm -rf "$shots"; mkdir -p "$shots"
w() { printf 'Z:%s' "$1" | tr / '\\'; }
cat > "$demo/walk.txt" <<WALK
setenv SCRIVLET_STANDIN_STAY 1
start $(w "$setup")
wait-page 0
sleep 1000
shot $(w "$shots/1-welcome.bmp")
press next
wait-page 1
sleep 300
shot $(w "$shots/2-licence.bmp")
click page IDC_AGREE
sleep 1000
shot $(w "$shots/3-licence-agreed.bmp")
press next
wait-page 2
sleep 1000
shot $(w "$shots/4-destination.bmp")
press next
wait-page 3
sleep 1000
shot $(w "$shots/5-options.bmp")
press next
wait-page 5 120000
sleep 1000
shot $(w "$shots/6-after-copy.bmp")
dismiss
press finish
wait-exit 60000
sleep 2000
shot $(w "$shots/7-after-finish.bmp")
close-class ScrivletMainFrame3
close-class ScrivletTrayIcon3
WALK
# Into a file, not a pipe: the programs the setup starts keep its output
# handle open.
wine "$B/windows/driver.exe" -f "$(w "$demo/walk.txt")" > "$demo/walk.log" 2>/dev/null || true
tr -d '\r' < "$demo/walk.log"
sleep 1
for bmp in "$shots"/*.bmp; do
  [ -f "$bmp" ] && convert "$bmp" "${bmp%.bmp}.png" && rm -f "$bmp"
done
echo
echo "demo: screenshots in $shots:"
ls -1 "$shots"
