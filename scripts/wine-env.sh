# Wine test environment, to be sourced by bash scripts.
#
#   source scripts/wine-env.sh
#   wine_env_start WORKDIR      # own Xvfb display, fresh prefix under WORKDIR
#   wine "$WINEPREFIX/drive_c/x.exe" ...
#   wine_env_stop               # stops only what wine_env_start started
#
# Every prefix has a fixed architecture, SCRIVLET_WINE_ARCH (win32 unless
# set; win64 for a WOW64 prefix): where the 64-bit Wine is installed too,
# wineboot would otherwise make a 64-bit prefix. A template prefix is made
# once per template folder (SCRIVLET_WINE_TEMPLATE, default
# build/wine-template-ARCH under the repository) and copied for every
# start: wineboot takes about 10 s, a copy under 2 s. The template has the
# user folders as real folders (wineboot links them to $HOME), Wine's own
# fonts copied in, and a virtual desktop so that maximised windows cover the
# screen without a window manager.

_wine_env_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
: "${SCRIVLET_WINE_ARCH:=win32}"
: "${SCRIVLET_WINE_TEMPLATE:=$_wine_env_repo/build/wine-template-$SCRIVLET_WINE_ARCH}"
export WINEARCH=$SCRIVLET_WINE_ARCH
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d"

_wine_env_make_template() {
  local tpl=$SCRIVLET_WINE_TEMPLATE
  mkdir -p "$(dirname "$tpl")"
  (
    flock 9
    if [ -f "$tpl/.scrivlet-ready" ]; then exit 0; fi
    rm -rf "$tpl" "$tpl.home"
    mkdir -p "$tpl.home"
    local xlog; xlog=$(mktemp)
    Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp >"$xlog" 2>/dev/null &
    local xpid=$!
    local n=0; while [ ! -s "$xlog" ] && [ $n -lt 100 ]; do sleep 0.1; n=$((n+1)); done
    local disp=":$(head -n1 "$xlog")"; rm -f "$xlog"
    (
      export WINEPREFIX="$tpl" HOME="$tpl.home" DISPLAY="$disp"
      wineboot -i >/dev/null 2>&1
      wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
      wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
      wineserver -w
      for d in Desktop Documents Downloads Music Pictures Videos; do
        p="$tpl/drive_c/users/root/$d"
        if [ -L "$p" ]; then rm "$p" && mkdir "$p"; fi
      done
      fonts=$(dpkg -L fonts-wine 2>/dev/null | grep -E '\.(ttf|fon)$' || true)
      [ -n "$fonts" ] && cp $fonts "$tpl/drive_c/windows/Fonts/"
    )
    kill "$xpid" 2>/dev/null; wait "$xpid" 2>/dev/null
    touch "$tpl/.scrivlet-ready"
  ) 9>"$tpl.lock"
}

# Wine finds a prefix's server by the folder's device and inode number. A
# server left running for a folder deleted since (a run killed halfway)
# answers for a new folder that reuses the number, with the old prefix's
# registry: such a copy is set aside, keeping the number taken, and the
# template copied again.
_wine_env_copy_template() {
  local prefix=$1 tries=0
  cp -a "$SCRIVLET_WINE_TEMPLATE" "$prefix"
  while ! WINEPREFIX=$prefix timeout 1 wineserver -w 2>/dev/null && [ $tries -lt 3 ]; do
    mv "$prefix" "$prefix.taken$tries"; tries=$((tries+1))
    cp -a "$SCRIVLET_WINE_TEMPLATE" "$prefix"
  done
}

# wine_env_start WORKDIR: exports WINEPREFIX, HOME and DISPLAY for this shell.
wine_env_start() {
  local work=$1
  _wine_env_make_template || return 1
  rm -rf "$work"; mkdir -p "$work/home"
  export WINEPREFIX="$work/prefix" HOME="$work/home"
  _wine_env_copy_template "$WINEPREFIX"
  local xlog="$work/xvfb.display"
  Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp >"$xlog" 2>"$work/xvfb.log" &
  WINE_ENV_XVFB_PID=$!
  local n=0; while [ ! -s "$xlog" ] && [ $n -lt 100 ]; do sleep 0.1; n=$((n+1)); done
  export DISPLAY=":$(head -n1 "$xlog")"
  # One wineserver for the whole test: faster starts, and registry DACLs set
  # by a test survive between its programs.
  wineserver -p >/dev/null 2>&1
}

# wine_env_stop: ends this prefix's wineserver and this test's Xvfb only.
# For a test that passed (STATUS 0: the argument, else the status the
# EXIT trap it runs in was given) it also removes the prefix, about 600 MB
# a copy, unless SCRIVLET_KEEP_PREFIX=1; a failed test keeps it for a
# look. Transcripts and screenshots stay either way.
wine_env_stop() {
  local status=${1:-$?}
  if [ -n "${WINEPREFIX:-}" ]; then
    wineserver -k >/dev/null 2>&1 || true
    if [ "$status" = 0 ] && [ "${SCRIVLET_KEEP_PREFIX:-0}" != 1 ] && [ -d "$WINEPREFIX/drive_c" ]; then
      wineserver -w >/dev/null 2>&1 || true
      rm -rf "$WINEPREFIX"
    fi
  fi
  if [ -n "${WINE_ENV_XVFB_PID:-}" ]; then
    kill "$WINE_ENV_XVFB_PID" 2>/dev/null || true
    wait "$WINE_ENV_XVFB_PID" 2>/dev/null || true
    WINE_ENV_XVFB_PID=
  fi
}

# wine_env_program_files: the program-files folder this prefix gives a
# 32-bit program ("C:\Program Files", or "C:\Program Files (x86)" in a
# 64-bit prefix), as its registry states it.
wine_env_program_files() {
  wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion' /v ProgramFilesDir /reg:32 2>/dev/null |
    tr -d '\r' | sed -n 's/^ *ProgramFilesDir  *REG_SZ  *//p'
}

# wine_env_screenshot FILE.png: the whole virtual screen.
wine_env_screenshot() {
  import -display "$DISPLAY" -window root "$1" 2>/dev/null
}
