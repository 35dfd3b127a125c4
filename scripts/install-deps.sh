#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian (bookworm) machine.
# Idempotent: packages already present are skipped; nothing is downloaded
# when everything is there.
set -euo pipefail

need_root() { if [ "$(id -u)" -ne 0 ]; then echo "sudo"; fi; }
SUDO=$(need_root)

PKGS=(
  cmake make g++ ninja-build pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev zlib1g-dev libdeflate-dev
  clang libclang-rt-14-dev llvm
  g++-mingw-w64-i686-win32 gcc-mingw-w64-i686-win32 binutils-mingw-w64-i686 mingw-w64-i686-dev mingw-w64-tools
  wine wine32:i386 wine64 xvfb xauth x11-utils imagemagick fonts-wine
  python3 file
  osslsigncode openssl
)

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  UPDATED=0
fi

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# IDL files for widl come from libwine-dev, unpacked (not installed: a real
# install would pull in the i386 C library headers).
IDL_DIR=/opt/scrivlet-build/wine-idl
if [ ! -f "$IDL_DIR/usr/include/wine/wine/windows/oaidl.idl" ]; then
  tmp=$(mktemp -d)
  (cd "$tmp" && apt-get download -qq libwine-dev:i386 >/dev/null 2>&1 || { $SUDO apt-get update -qq && apt-get download -qq libwine-dev:i386; })
  $SUDO mkdir -p "$IDL_DIR"
  $SUDO dpkg -x "$tmp"/libwine-dev_*_i386.deb "$IDL_DIR"
  rm -rf "$tmp"
fi
echo "install-deps: all present"
