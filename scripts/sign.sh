#!/usr/bin/env bash
# Signs a finished setup file with Authenticode (the distribution's
# osslsigncode): the last step of a release, after scrivlet-assemble.
# Signing appends a certificate table behind the cabinet and names it in
# the image's security directory; a signed image with a payload appended
# afterwards would carry neither a valid signature nor the setup's layout.
#
#   scripts/sign.sh --cert CERT --key KEY [--pass-file FILE] [--ca FILE]
#                   [--sha1-too] [--name TEXT] [--url URL] [--timestamp URL]
#                   [--assembler PATH] SETUP OUT
#
# CERT: the certificate with its chain (PEM or DER); KEY: its private key,
# whose pass phrase, if any, is read from FILE (never given on the command
# line, where every process can read it). The signature is SHA-256; with
# --sha1-too a SHA-1 signature carries a nested SHA-256 one, for verifiers
# that know only SHA-1. --name and --url describe the program in the
# signature; --timestamp asks that time-stamping server (RFC 3161) to
# countersign. The signed file is made in a private folder beside OUT and
# checked before it takes the name OUT: its layout with `scrivlet-assemble
# --check` (the certificate table where the security directory says, and
# nothing else, behind the cabinet; the cabinet read back), its signature
# with `osslsigncode verify`, trusting the authorities of --ca (the
# system's unless given).
#
# Exit status: 0 signed, 1 signing or a check failed (OUT untouched),
# 2 a usage error.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  echo "sign.sh: $1" >&2
  echo "usage: sign.sh --cert CERT --key KEY [--pass-file FILE] [--ca FILE] [--sha1-too]" >&2
  echo "               [--name TEXT] [--url URL] [--timestamp URL] [--assembler PATH] SETUP OUT" >&2
  exit 2
}
fail() { echo "sign.sh: $1" >&2; exit 1; }

cert='' key='' pass='' ca='' sha1=0 name='' url='' timestamp='' assembler=''
operands=()
while [ $# -gt 0 ]; do
  case "$1" in
    --cert|--key|--pass-file|--ca|--name|--url|--timestamp|--assembler)
      [ $# -ge 2 ] || usage "option '$1' needs a value"
      case "$1" in
        --cert) cert=$2 ;; --key) key=$2 ;; --pass-file) pass=$2 ;; --ca) ca=$2 ;;
        --name) name=$2 ;; --url) url=$2 ;; --timestamp) timestamp=$2 ;; --assembler) assembler=$2 ;;
      esac
      shift 2 ;;
    --sha1-too) sha1=1; shift ;;
    --help) sed -n '2,/^set -euo/p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//'; exit 0 ;;
    --) shift; operands+=("$@"); break ;;
    -*) usage "unknown option '$1'" ;;
    *) operands+=("$1"); shift ;;
  esac
done
[ ${#operands[@]} -eq 2 ] || usage "SETUP and OUT are two operands, not ${#operands[@]}"
[ -n "$cert" ] || usage "missing --cert CERT"
[ -n "$key" ] || usage "missing --key KEY"
setup=${operands[0]} out=${operands[1]}
for f in "$cert" "$key" ${pass:+"$pass"} ${ca:+"$ca"} "$setup"; do
  [ -f "$f" ] && [ -r "$f" ] || fail "$f: not a readable file"
done
command -v osslsigncode >/dev/null || fail "osslsigncode is not installed (scripts/install-deps.sh installs it)"
if [ -z "$assembler" ]; then
  assembler=$repo/build/native/tools/assemble/scrivlet-assemble
  [ -x "$assembler" ] || assembler=$(command -v scrivlet-assemble) || fail "scrivlet-assemble not found (--assembler PATH)"
fi

# The input must be a finished setup file that is not signed yet.
report=$("$assembler" --check "$setup" 2>&1) || fail "$setup is no finished setup file: $report"
case "$report" in *"not signed"*) ;; *) fail "$setup is signed already; sign the unsigned setup file" ;; esac

work=$(mktemp -d "$(dirname -- "$out")/.sign.XXXXXX") || fail "cannot make a folder beside $out"
trap 'rm -rf -- "$work"' EXIT
sign() { # HASH IN OUT [-nest]
  local args=(sign -certs "$cert" -key "$key" -h "$1" -in "$2" -out "$3")
  [ -n "$pass" ] && args+=(-readpass "$pass")
  [ -n "$name" ] && args+=(-n "$name")
  [ -n "$url" ] && args+=(-i "$url")
  [ -n "$timestamp" ] && args+=(-ts "$timestamp")
  [ $# -ge 4 ] && args+=("$4")
  osslsigncode "${args[@]}" >"$work/log" 2>&1 || fail "osslsigncode cannot sign: $(tail -3 "$work/log")"
}
if [ "$sha1" = 1 ]; then
  sign sha1 "$setup" "$work/sha1.exe"
  sign sha256 "$work/sha1.exe" "$work/signed.exe" -nest
else
  sign sha256 "$setup" "$work/signed.exe"
fi

report=$("$assembler" --check "$work/signed.exe" 2>&1) || fail "the signed file does not check: $report"
verify=(verify -in "$work/signed.exe")
[ -n "$ca" ] && verify+=(-CAfile "$ca" -TSA-CAfile "$ca")
osslsigncode "${verify[@]}" >"$work/log" 2>&1 || fail "the signature does not verify: $(grep -i -m3 'fail\|error' "$work/log")"
mv -f -- "$work/signed.exe" "$out"
echo "sign.sh: $out: signed ($([ "$sha1" = 1 ] && echo 'SHA-1 with a nested SHA-256 signature' || echo SHA-256)), checked and verified"
