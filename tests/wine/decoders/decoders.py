#!/usr/bin/env python3
"""The image's LZX and Quantum decoders under Wine, run by run.sh inside a
fresh prefix.

extract_run.exe (tests/windows/extract) extracts each cabinet with
ExtractPayload, the copy step's own code and the decoders as the setup
image builds them (LZX's coded runs at -O2, Quantum at -Os), and every file
must come out with the bytes that went in:
- the sample payload written here with LZX windows 2^15 and 2^21 and
  Quantum windows 2^10 and 2^21 (a window smaller than the payload wraps);
- the independent sample cabinets of one cabinet each that hold LZX or
  Quantum folders, against the sha256 of their manifest (skipped, or under
  CI failed, when the folder is missing).
"""
import argparse
import hashlib
import json
import os
import shutil
import subprocess
import sys

CABINET_OFFSET = 86186

parser = argparse.ArgumentParser()
parser.add_argument('--windows-build', required=True)
parser.add_argument('--cabwrite', required=True)
parser.add_argument('--samples', required=True)
parser.add_argument('--work', required=True)
args = parser.parse_args()

drive_c = os.path.join(os.environ['WINEPREFIX'], 'drive_c')
helper = os.path.join(args.windows_build, 'tests/windows/extract/extract_run.exe')
payload_list = os.path.join(args.windows_build, 'sample/payload-files.txt')
for needed in (helper, payload_list):
    if not os.path.exists(needed):
        print('skipped: %s is not built' % needed)
        sys.exit(77)

failed = 0


def check(what, ok, detail=''):
    global failed
    print('%s %s %s' % ('ok  ' if ok else 'FAIL', what, detail if not ok else ''))
    if not ok:
        failed += 1


def extract(cabinet, name):
    """Extracts cabinet (placed behind a blank image) into C:\\out\\name;
    returns the host folder of the files, or None when it failed."""
    os.makedirs(os.path.join(drive_c, 'setups'), exist_ok=True)
    with open(os.path.join(drive_c, 'setups', name + '.exe'), 'wb') as f:
        f.write(bytes(CABINET_OFFSET) + open(cabinet, 'rb').read())
    out = os.path.join(drive_c, 'out', name)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    r = subprocess.run(['wine', helper, 'extract', 'C:\\setups\\%s.exe' % name, 'C:\\out\\%s\\' % name],
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=120)
    line = r.stdout.strip().splitlines()[-1] if r.stdout.strip() else ''
    if not line.startswith('result=0 '):
        check(name + ': extraction', False, line)
        return None
    return out


def sha256(path):
    return hashlib.sha256(open(path, 'rb').read()).hexdigest()


# Round trips of the sample payload.
sources = [l for l in open(payload_list).read().splitlines() if l]
expected = {os.path.basename(s).lower(): sha256(s) for s in sources}
for method in ('lzx:15', 'lzx:21', 'quantum:10', 'quantum:21'):
    name = method.replace(':', '-')
    cab = os.path.join(args.work, name + '.cab')
    subprocess.run([args.cabwrite, '--method', method, '--attribs', '20', '--date', '2025-06-14',
                    '--time', '09:30:00', '-o', cab] + sources, check=True, stdout=subprocess.DEVNULL)
    out = extract(cab, name)
    if out:
        got = {n.lower(): sha256(os.path.join(out, n)) for n in os.listdir(out)}
        check('payload, ' + method, got == expected,
              'differ: %s' % sorted(n for n in expected if got.get(n) != expected[n]))

# The independent samples.
manifest_path = os.path.join(args.samples, 'manifest.json')
if not os.path.exists(manifest_path):
    print('skipped: no independent samples in %s' % args.samples)
    sys.exit(1 if failed else 77)
for case in json.load(open(manifest_path))['cases']:
    methods = {f['method'] if isinstance(f, dict) else f for f in case['folders']}
    if len(case['cabinets']) != 1 or case['expect'] != 'ok' or not methods & {'lzx', 'quantum'}:
        continue
    out = extract(os.path.join(args.samples, case['open']), case['id'])
    if out:
        bad = [f['name'] for f in case['files'] if sha256(os.path.join(out, f['name'])) != f['sha256']]
        check('sample ' + case['id'], not bad, 'differ: %s' % bad)

print('%d failed' % failed)
sys.exit(1 if failed else 0)
