"""What the extraction's scenarios under Wine share (scenarios.py,
upgrade.py; run.sh runs each in a fresh prefix): the arguments, the prefix's
paths, the Windows helper and the GUI test driver, checks and skips and
their count, and readings of the files a run leaves.

A skip is a failure under CI (CI set in the environment), as everywhere in
the suite; elsewhere the script ends with 77 (skipped) once it has run what
it could, unless a check failed.
"""
import argparse
import datetime
import difflib
import os
import shutil
import subprocess
import sys
import time
import zoneinfo

CABINET_OFFSET = 86186
FILETIME_UNIX_EPOCH = 116444736000000000  # 1970-01-01 in 100 ns units since 1601

parser = argparse.ArgumentParser()
parser.add_argument('--windows-build', required=True)
parser.add_argument('--cabwrite', required=True)
parser.add_argument('--variant-cab', required=True)
parser.add_argument('--assemble', required=True)
parser.add_argument('--licence', required=True)
parser.add_argument('--work', required=True)
args = parser.parse_args()

prefix = os.environ['WINEPREFIX']
drive_c = os.path.join(prefix, 'drive_c')
helper = os.path.join(args.windows_build, 'tests/windows/extract/extract_run.exe')
payload_list = os.path.join(args.windows_build, 'sample/payload-files.txt')
payload_cab = os.path.join(args.windows_build, 'sample/payload.cab')
setup_exe = os.path.join(args.windows_build, 'setup.exe')
for needed in (helper, payload_list, payload_cab):
    if not os.path.exists(needed):
        print('skipped: %s is not built' % needed)
        sys.exit(1 if os.environ.get('CI') else 77)

out = os.path.join(args.work, 'out')
shutil.rmtree(out, ignore_errors=True)
os.makedirs(out)
shots = os.path.join(out, 'screenshots')
os.makedirs(shots)
zone = zoneinfo.ZoneInfo(os.environ.get('TZ', 'UTC'))

driver = os.path.join(args.windows_build, 'driver.exe')
image = os.path.join(args.windows_build, 'setup-image.exe')

counts = {'passed': 0, 'failed': 0, 'skipped': 0}


def check(what, ok, detail=''):
    counts['passed' if ok else 'failed'] += 1
    if not ok:
        print('FAIL: %s %s' % (what, detail))
    return ok


def skip(what, why):
    """A part that cannot run here: a failure under CI, else noted."""
    if os.environ.get('CI'):
        check('%s (cannot run: %s)' % (what, why), False)
    else:
        counts['skipped'] += 1
        print('SKIPPED: %s: %s' % (what, why))


def finish():
    print('%(passed)d passed, %(failed)d failed, %(skipped)d skipped' % counts)
    sys.exit(1 if counts['failed'] else 77 if counts['skipped'] else 0)


def unix(win):
    """C:\\a\\b -> the prefix's drive_c/a/b; another drive through its
    link in dosdevices."""
    assert win[1:3] == ':\\'
    return os.path.join(prefix, 'dosdevices', win[:2].lower(), *[p for p in win[3:].split('\\') if p])


def wine(*argv, **kw):
    return subprocess.run(['wine', helper] + list(argv), stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True, timeout=120, **kw)


def parse_result(line):
    fields = {}
    for part in line.strip().split(' '):
        if '=' in part:
            k, v = part.split('=', 1)
            fields[k] = v
    # the status text may hold spaces: take it between its key and the next
    status = line.split('status=', 1)[1].rsplit(' shellextinuse=', 1)[0]
    fields['status'] = status
    return fields


def extract(archive_win, dest_win, snap=None, hook=()):
    """extract_run extract, or with hook (a verb and its first arguments,
    e.g. ('swap-meanwhile', 'lock', FILE)) that verb; its result line."""
    argv = (list(hook) or ['extract']) + [archive_win, dest_win] + ([snap] if snap else [])
    if not snap:
        r = wine(*argv)
        lines = [l for l in r.stdout.splitlines() if l.startswith('result=')]
        if not lines:
            print(r.stdout)
            return {'result': 'none', 'progress': '', 'status': '', 'shellextinuse': ''}
        return parse_result(lines[0])
    # With a screenshot: wait for the helper's request, take it, release it.
    req, done = unix(snap + '.req'), unix(snap + '.done')
    os.makedirs(os.path.dirname(req), exist_ok=True)
    p = subprocess.Popen(['wine', helper] + argv, stdout=subprocess.PIPE, text=True)
    for _ in range(600):
        if os.path.exists(req):
            break
        time.sleep(0.05)
    time.sleep(0.3)
    subprocess.run(['import', '-display', os.environ['DISPLAY'], '-window', 'root',
                    os.path.join(shots, snap.split('\\')[-1] + '.png')], check=False)
    open(done, 'w').close()
    stdout, _ = p.communicate(timeout=60)
    lines = [l for l in stdout.splitlines() if l.startswith('result=')]
    return parse_result(lines[0]) if lines else {'result': 'none'}


def stat(*files_win):
    r = wine('stat', *files_win)
    result = {}
    for line in r.stdout.splitlines():
        name, rest = line.split('\t', 1)
        if rest == 'missing':
            result[name] = None
            continue
        result[name] = dict(kv.split('=') for kv in rest.split(' '))
    return result


def dos_to_unix(date, clock):
    """A cabinet's local date and time as seconds since 1970 (UTC), taken
    with the offset in force now, at extraction (not the one of that date:
    the system's local-to-UTC conversion applies today's rules)."""
    offset = datetime.datetime.now(zone).utcoffset()
    naive = datetime.datetime.combine(date, clock)
    return (naive - offset).replace(tzinfo=datetime.timezone.utc).timestamp()


def filetime_to_unix(ticks):
    return (int(ticks) - FILETIME_UNIX_EPOCH) / 1e7


def cabinet_names(setup_win):
    """The names of a setup file's cabinet entries, in their order (a
    cabinet without reserve areas: its header's coffFiles and cFiles)."""
    data = open(unix(setup_win), 'rb').read()[CABINET_OFFSET:]
    at, names = int.from_bytes(data[16:20], 'little'), []
    for _ in range(int.from_bytes(data[28:30], 'little')):
        end = data.index(b'\0', at + 16)
        names.append(data[at + 16:end].decode('latin-1'))
        at = end + 1
    return names


def make_setup_file(cabinet, name):
    """A file with the cabinet at the cabinet offset, placed in the prefix."""
    head = b'\0' * CABINET_OFFSET
    path = os.path.join(drive_c, 'setups', name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(head + open(cabinet, 'rb').read())
    return 'C:\\setups\\' + name


def cabwrite(out_cab, files, date, clock, method='mszip'):
    subprocess.run([args.cabwrite, '--method', method, '--attribs', '20', '--date', date,
                    '--time', clock, '-o', out_cab] + files, check=True)


def same_bytes(a, b):
    return open(a, 'rb').read() == open(b, 'rb').read()


# ---- Full runs of the setup, driven by the GUI test driver ------------------
# Each run walks the wizard to the copy page; the driver transcript is
# compared with the stated results ("= ..." lines), the files on the host.

def run_driver(name, script):
    """Runs a driver script; returns (ok, diff text)."""
    path = os.path.join(drive_c, 'scripts', name + '.txt')
    os.makedirs(os.path.dirname(path), exist_ok=True)
    open(path, 'w').write(script)
    expected = []
    for line in script.splitlines():
        line = line.strip()
        if not line or line.startswith('#'):
            continue
        expected.append(line if line.startswith('=') else '> ' + line)
    # Standard error stays out of the pipes: programs the setup starts (the
    # tray stand-in stays) keep Wine's standard error open.
    r = subprocess.run(['wine', driver, '-f', 'C:\\scripts\\%s.txt' % name], stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, text=True, timeout=180)
    actual = [l for l in r.stdout.replace('\r', '').splitlines()]
    open(os.path.join(out, name + '.transcript'), 'w').write('\n'.join(actual) + '\n')
    if actual == expected:
        return True, ''
    return False, '\n'.join(difflib.unified_diff(expected, actual, 'expected', 'actual', lineterm=''))


def to_copy_page(setup, folder=None):
    """The wizard from its start to the copy page: folder typed on the
    destination page, or none for a run over an earlier installation, whose
    folder the page shows and keeps."""
    destination = ('settext page IDC_DEST_PATH "%s"\n' % folder if folder else
                   'state page IDC_DEST_PATH\n= off\n')
    return """start %s
wait-page 0
= page 0
press next
wait-page 1
= page 1
click page IDC_AGREE
press next
wait-page 2
= page 2
%spress next
wait-page 3
= page 3
press next
""" % (setup, destination)


EXTRACT_FAILED = ('box "Scrivlet Setup" "Failed to extract files. Empty files in the destination '
                  'folder, restart Windows and setup again. It is possible the archive file is '
                  'broken." [ok] default=ok')


def failed_copy_script(setup, folder=None, shot=None, while_up=''):
    """To the copy page, then message 528 alone and the exit; while_up:
    driver lines run while the message is up."""
    return to_copy_page(setup, folder) + """wait-box 60000
= %s
%s%sanswer ok
no-box 1500
= no box
wait-exit 30000
= exit 0
""" % (EXTRACT_FAILED, while_up, 'shot C:\\shots\\%s.bmp\n' % shot if shot else '')


def shots_to_png():
    folder = os.path.join(drive_c, 'shots')
    for f in os.listdir(folder) if os.path.isdir(folder) else []:
        if f.endswith('.bmp'):
            subprocess.run(['convert', os.path.join(folder, f),
                            os.path.join(shots, f[:-4] + '.png')], check=False)


