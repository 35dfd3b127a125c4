#!/usr/bin/env bash
# Two clean builds of one commit in two folders give the same setup.exe.
#
# A second Windows build of only the setup file (the padded image, the
# sample payload with its type library, the assembled setup.exe) is made
# from scratch, from a copy of the source tree, in folders of other names
# and depths than the main Windows build's, with another umask, locale and
# time zone and at another time, and compared with the main build byte for
# byte.
#
# usage: reproducible_build.sh SOURCE WINDOWS_BUILD HOST_BUILD WORK
set -euo pipefail
src=$1 main=$2 host=$3 work=$4
if [ ! -f "$main/setup.exe" ]; then
  echo "skipped: $main/setup.exe is not built"
  exit 77
fi
cached() { sed -n "s/^$1:[A-Z]*=//p" "$main/CMakeCache.txt"; }
if [ "$(cached CMAKE_HOME_DIRECTORY)" != "$src" ]; then
  echo "skipped: $main is a build of $(cached CMAKE_HOME_DIRECTORY), not of $src"
  exit 77
fi
copy=$work/second/sources-of-the-same-commit
other=$work/second/a-folder-of-another-name
rm -rf "$work"
mkdir -p "$copy" "$other"
# The tree as it stands (committed or not), without its build folders.
if git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
  (cd "$src" && git ls-files -z --cached --others --exclude-standard |
     while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
     xargs -0 tar -cf - --no-recursion) | tar -xf - -C "$copy"
else
  (cd "$src" && tar -cf - --exclude=./build .) | tar -xf - -C "$copy"
fi
(
  umask 077
  export LC_ALL=C TZ=Pacific/Chatham
  cmake -S "$copy" -B "$other" \
        -DCMAKE_TOOLCHAIN_FILE="$copy/cmake/mingw-i686.cmake" \
        -DCMAKE_BUILD_TYPE="$(cached CMAKE_BUILD_TYPE)" -DSCRIVLET_HOST_BUILD="$host" \
        -DSCRIVLET_PUBLISHER_URL="$(cached SCRIVLET_PUBLISHER_URL)" \
        -DSAMPLE_COMPRESS="$(cached SAMPLE_COMPRESS)" >"$work/configure.log"
  cmake --build "$other" -j"${SCRIVLET_JOBS:-4}" --target setup_exe >"$work/build.log" 2>&1
) || { echo "FAIL: the second build failed (logs in $work)"; tail -20 "$work"/*.log; exit 1; }

failed=0 compared=0
files=$(cd "$main" && ls setup.exe setup-image.exe sample/payload/*)
if [ "$(cd "$other" && ls setup.exe setup-image.exe sample/payload/*)" != "$files" ]; then
  echo "FAIL: the two builds made other files"
  failed=1
fi
for f in $files; do
  compared=$((compared + 1))
  if ! cmp -s "$main/$f" "$other/$f"; then
    echo "FAIL: $f differs: $(cmp "$main/$f" "$other/$f" 2>&1 | head -1)"
    failed=1
  fi
done
echo "compared $compared files of $main and $other: $([ $failed = 0 ] && echo identical || echo NOT identical)"
rm -rf "$work/second"
exit $failed
