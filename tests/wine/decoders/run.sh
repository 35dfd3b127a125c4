#!/usr/bin/env bash
# Host runner of the image decoders' test under Wine: decoders.py in one
# fresh prefix and Xvfb under WORK, stopped again whatever happens.
#
#   run.sh WORK ARGS...     (ARGS go to decoders.py, with --work WORK)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$1
shift
source "$here/../../../scripts/wine-env.sh"
wine_env_start "$work/env"
trap wine_env_stop EXIT
python3 "$here/decoders.py" --work "$work" "$@"
