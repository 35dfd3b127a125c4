#!/usr/bin/env bash
# Host runner of the extraction tests under Wine: one fresh prefix and Xvfb
# for the scenarios of one script (the first argument), stopped again
# whatever happens. The other arguments are passed on to it; --work DIR is
# also the prefix's home. Exit 77 (skipped) when the Windows build lacks
# what the tests need, away from CI.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
script=$1
shift
work=
args=("$@")
while [ $# -gt 0 ]; do
  case "$1" in --work) work=$2; shift ;; esac
  shift
done
[ -n "$work" ] || { echo "run.sh: --work DIR is required" >&2; exit 2; }
# The cabinet's times are local times: run in a zone that is not UTC, so
# that a missing conversion shows.
export TZ=Europe/Berlin
source "$repo/scripts/wine-env.sh"
# A run that died may have left a file immutable (upgrade.py), which would
# keep the old prefix from being removed.
if [ -d "$work/env/prefix/drive_c/Upgrade" ]; then chattr -R -i "$work/env/prefix/drive_c/Upgrade" 2>/dev/null || true; fi
wine_env_start "$work/env"
trap wine_env_stop EXIT
python3 "$here/$script" "${args[@]}"
