#!/usr/bin/env bash
# A signed setup file, made by scripts/sign.sh with a certificate made
# here and now: it verifies (osslsigncode), checks as a delivered file
# (scrivlet-assemble --check), lists and tests with cabx like the unsigned
# one, and installs under Wine byte for byte (the setup's own ExtractPayload
# in extract_run.exe); one byte changed inside its cabinet fails the
# verification. Signing the bare image and appending the payload is refused
# and breaks the signature.
#
# usage: signing.sh SOURCE WINDOWS_BUILD ASSEMBLER CABX WORK
set -euo pipefail
src=$(realpath "$1") build=$(realpath "$2") assemble=$(realpath "$3") cabx=$(realpath "$4") work=$(realpath -m "$5")
setup=$build/setup.exe helper=$build/tests/windows/extract/extract_run.exe payload=$build/sample/payload
for needed in "$setup" "$helper" "$payload" "$build/setup-image.exe"; do
  if [ ! -e "$needed" ]; then
    echo "skipped: $needed is not built"
    exit 77
  fi
done
for tool in osslsigncode openssl; do
  command -v $tool >/dev/null || { echo "skipped: $tool is not installed (scripts/install-deps.sh)"; exit 77; }
done
rm -rf "$work"
mkdir -p "$work/keys" "$work/out"
cd "$work"
failed=0
check() { # WHAT COMMAND...: the command must succeed
  local what=$1; shift
  if "$@" >"$work/last.log" 2>&1; then echo "ok $what"; else echo "FAIL $what:"; cat "$work/last.log"; failed=1; fi
}
refused() { # WHAT COMMAND...: the command must fail
  local what=$1; shift
  if "$@" >"$work/last.log" 2>&1; then echo "FAIL $what: it succeeded"; cat "$work/last.log"; failed=1; else echo "ok $what"; fi
}
said() { grep -q -- "$1" "$work/last.log" || { echo "FAIL: expected '$1' in:"; cat "$work/last.log"; failed=1; }; }

# A throwaway code-signing certificate, and its key once more under a pass phrase.
openssl req -x509 -newkey rsa:2048 -nodes -keyout keys/key.pem -out keys/cert.pem -days 2 \
  -subj "/CN=Scrivlet throwaway test signer" -addext "extendedKeyUsage=codeSigning" \
  -addext "keyUsage=digitalSignature" >/dev/null 2>&1
printf 'correct horse battery staple\n' > keys/pass.txt
openssl pkey -in keys/key.pem -aes256 -passout file:keys/pass.txt -out keys/locked.pem
sign=("$src/scripts/sign.sh" --assembler "$assemble" --cert keys/cert.pem --ca keys/cert.pem)

check "SHA-256 signature" "${sign[@]}" --key keys/key.pem --name "Scrivlet Setup" "$setup" signed.exe
check "SHA-1 with a nested SHA-256 signature, the key under a pass phrase" \
  "${sign[@]}" --key keys/locked.pem --pass-file keys/pass.txt --sha1-too "$setup" dual.exe
size=$(stat -c %s "$setup")
for f in signed.exe dual.exe; do
  check "$f verifies" osslsigncode verify -CAfile keys/cert.pem -in $f
  check "$f is a delivered setup file" "$assemble" --check $f
  said "signed: a certificate table of"
  # Only the image's checksum and security directory changed; the table
  # begins at the next multiple of 8 behind the cabinet.
  check "$f keeps the licence and the cabinet" cmp <(tail -c +82433 "$setup") <(head -c "$size" $f | tail -c +82433)
  check "$f: cabx test" "$cabx" test $f
  check "$f: cabx list as unsigned" cmp <("$cabx" list "$setup") <("$cabx" list $f)
done
check "the test kit cuts the signed file's cabinet" python3 "$src/sample/cut_cabinet.py" dual.exe cut.cab
check "the cabinet alone, without the table" cmp cut.cab "$build/sample/payload.cab"
check "the dual signature's digests" osslsigncode verify -CAfile keys/cert.pem -in dual.exe
said "Message digest algorithm  : SHA1"
said "Message digest algorithm  : SHA256"
said "Number of verified signatures: 2"
check "the single signature's digest" osslsigncode verify -CAfile keys/cert.pem -in signed.exe
said "Message digest algorithm  : SHA256"
said "Number of verified signatures: 1"
[ "$(ls -A "$work" | grep -c '^\.sign')" = 0 ] || { echo "FAIL: sign.sh left its folder behind"; failed=1; }

# One byte changed inside the cabinet, at its middle.
cp signed.exe tampered.exe
at=$(( 86186 + (size - 86186) / 2 ))
printf "$(printf '\\%03o' $(( ( $(od -An -tu1 -j $at -N1 signed.exe) + 1 ) % 256 )))" |
  dd of=tampered.exe bs=1 seek=$at conv=notrunc status=none
refused "a changed byte fails the verification" osslsigncode verify -CAfile keys/cert.pem -in tampered.exe
said "MISMATCH"

# Refusals: a signed input, a wrong pass phrase; OUT stays as it was.
echo old > kept.exe
refused "a signed file is not signed again" "${sign[@]}" --key keys/key.pem signed.exe kept.exe
said "signed already"
printf 'wrong\n' > keys/wrong.txt
refused "a wrong pass phrase" "${sign[@]}" --key keys/locked.pem --pass-file keys/wrong.txt "$setup" kept.exe
[ "$(cat kept.exe)" = old ] || { echo "FAIL: OUT changed"; failed=1; }

# The wrong order: a signed image with the payload appended behind it.
osslsigncode sign -certs keys/cert.pem -key keys/key.pem -h sha256 -in "$build/setup-image.exe" \
  -out image-signed.exe >/dev/null
tail -c +82433 "$setup" > payload.bin
head -c 3754 payload.bin > licence.txt
tail -c +3755 payload.bin > cabinet.cab
cat image-signed.exe payload.bin > wrong-order.exe
refused "the assembler refuses a signed image" "$assemble" image-signed.exe licence.txt cabinet.cab -o joined.exe
said "image is signed"
refused "signing before appending breaks the signature" osslsigncode verify -CAfile keys/cert.pem -in wrong-order.exe
refused "and the layout" "$assemble" --check wrong-order.exe

# Installed under Wine by the setup's own extraction, file for file.
source "$src/scripts/wine-env.sh"
wine_env_start "$work/env"
trap wine_env_stop EXIT
count=$(ls "$payload" | wc -l)
for f in signed.exe dual.exe; do
  cp $f "$WINEPREFIX/drive_c/$f"
  mkdir -p "$WINEPREFIX/drive_c/out-$f"
  result=$(wine "$helper" extract "C:\\$f" "C:\\out-$f\\" 2>/dev/null | grep '^result=' || true)
  if [[ "$result" != "result=0 progress=$((count - 1)) "* ]]; then
    echo "FAIL $f under Wine: $result"
    failed=1
  else
    check "$f installs under Wine byte for byte" diff -r -q "$payload" "$WINEPREFIX/drive_c/out-$f"
  fi
done
exit $failed
