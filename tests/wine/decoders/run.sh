#!/usr/bin/env bash
# Host runner of the image decoders' test under Wine: one fresh prefix and
# Xvfb for decoders.py, stopped again whatever happens. Arguments are
# passed on; --work DIR holds the prefix.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
work=
args=("$@")
while [ $# -gt 0 ]; do
  case "$1" in --work) work=$2; shift ;; esac
  shift
done
[ -n "$work" ] || { echo "run.sh: --work DIR is required" >&2; exit 2; }
source "$repo/scripts/wine-env.sh"
wine_env_start "$work/env"
trap wine_env_stop EXIT
python3 "$here/decoders.py" "${args[@]}"
