#!/usr/bin/env python3
"""Extraction scenarios under Wine, run by run.sh inside a fresh prefix.

ExtractPayload runs in extract_run.exe (tests/windows/extract), over the
delivered setup.exe when the build has one (else over the payload cabinet
placed at the cabinet offset behind a blank image), and over variant
cabinets made here. Every file is checked from the host side (bytes, Unix
modification time against the time zone's own arithmetic) and through a
second Windows program (attributes and file times).
"""
import datetime
import os
import shutil
import subprocess
import time

from kit import *  # noqa: F401,F403 (the scenarios' shared vocabulary)

sources = [l for l in open(payload_list).read().splitlines() if l]
names = [os.path.basename(s).lower() for s in sources]
check('payload has 29 files', len(names) == 29, str(len(names)))
first_time = dos_to_unix(datetime.date(2025, 6, 14), datetime.time(9, 30, 0))

# ---- 1. First installation into an empty folder -----------------------------
dest = 'C:\\Program Files\\Scrivlet\\'
os.makedirs(unix(dest), exist_ok=True)
if os.path.exists(setup_exe):
    os.makedirs(os.path.join(drive_c, 'setups'), exist_ok=True)
    shutil.copy(setup_exe, os.path.join(drive_c, 'setups', 'setup.exe'))
    archive = 'C:\\setups\\setup.exe'
    print('first installation from the delivered setup.exe')
else:
    archive = make_setup_file(payload_cab, 'setup.exe')
    print('first installation from payload.cab behind a blank image (no setup.exe built)')
r = extract(archive, dest, 'C:\\snap\\extract-first')
check('first: result 0', r['result'] == '0', str(r))
check('first: progress ends at 28', r.get('progress') == '28', str(r))
check('first: status shows the last name', r.get('status') == names[-1], str(r))
check('first: shell extension not in use', r.get('shellextinuse') == '0', str(r))
# Nothing is processed while the files are written: the controls show what
# the extraction drew itself, the bar filled to 28 of 32 and the name.
check('first: the bar drawn at 28 of 32', abs(int(r.get('drawn', -99)) - 87.5) <= 4, str(r))
check('first: the name drawn', int(r.get('ink', 0)) > 20, str(r))
check('first: exactly the 29 files', sorted(os.listdir(unix(dest))) == sorted(names),
      str(sorted(os.listdir(unix(dest)))))
st = stat(*[dest + n for n in names])
for source, name in zip(sources, names):
    path = unix(dest + name)
    if not os.path.exists(path):
        check('first: %s written' % name, False)
        continue
    check('first: %s byte-identical' % name, same_bytes(source, path))
    check('first: %s time (host)' % name, os.stat(path).st_mtime == first_time,
          '%s != %s' % (os.stat(path).st_mtime, first_time))
    s = st.get(dest + name) or {}
    check('first: %s attributes 0x20' % name, s.get('attributes') == '20', str(s))
    check('first: %s write time (Windows)' % name,
          s and filetime_to_unix(s['write']) == first_time, str(s))
    check('first: %s creation time = write time' % name, s and s['create'] == s['write'], str(s))
    # Taken before anything reads the file: the last-access time is the
    # system's own, not the cabinet's.
    check('first: %s access time not stamped' % name,
          s and filetime_to_unix(s['access']) != first_time, str(s))

# Every library loads from the installed folder (system DLLs only), the
# resource library has icon 102, the type library is a real one.
loads = wine('load', *[dest + n for n in names if n.endswith(('.dll', '.tlb'))]).stdout
for name in names:
    if not name.endswith(('.dll', '.tlb')):
        continue
    line = [l for l in loads.splitlines() if l.startswith(dest + name + '\t')]
    want = 'typelib version=1.0' if name.endswith('.tlb') else 'loaded icon102=%d' % (name == 'scrvres.dll')
    check('first: %s loads' % name, line and line[0].split('\t')[1] == want, str(line))

# ---- 2. A second run over that installation --------------------------------
# A newer build: other bytes for the editor and for two templates, a later
# time stamp for every entry.
newer = os.path.join(out, 'newer')
os.makedirs(newer)
second_files = []
for source, name in zip(sources, names):
    target = os.path.join(newer, name)
    data = open(source, 'rb').read()
    if name in ('scrivlet.exe', 'template.htm', 'template.cpp'):
        data += b'\r\nsecond build\r\n'
    open(target, 'wb').write(data)
    second_files.append(target)
second_time = dos_to_unix(datetime.date(2025, 7, 1), datetime.time(18, 45, 10))
second_cab = os.path.join(out, 'second.cab')
cabwrite(second_cab, second_files, '2025-07-01', '18:45:10')
# A template made read-only by the user is still skipped, not a failure.
check('second: template.cpp made read-only', wine('readonly', dest + 'template.cpp').returncode == 0)
before = stat(dest + 'template.cpp').get(dest + 'template.cpp') or {}
r = extract(make_setup_file(second_cab, 'second.exe'), dest)
s = stat(dest + 'template.cpp').get(dest + 'template.cpp') or {}
check('second: read-only template keeps its attributes',
      s == before and int(s.get('attributes', '0'), 16) & 1, '%s, before %s' % (s, before))
check('second: result 0', r['result'] == '0', str(r))
check('second: progress ends at 28', r.get('progress') == '28', str(r))
last_written = [n for n in names if not n.startswith('template')][-1]
check('second: status shows the last written name', r.get('status') == last_written, str(r))
for source, name in zip(sources, names):
    path = unix(dest + name)
    if name.startswith('template'):
        check('second: %s kept' % name, same_bytes(source, path))
        check('second: %s keeps its time' % name, os.stat(path).st_mtime == first_time)
    else:
        check('second: %s written anew' % name, same_bytes(os.path.join(newer, name), path))
        check('second: %s new time' % name, os.stat(path).st_mtime == second_time,
              '%s' % os.stat(path).st_mtime)

# ---- 3. The shell extension loaded by another process ----------------------
ready, stop = 'C:\\snap\\hold.ready', 'C:\\snap\\hold.stop'
holder = subprocess.Popen(['wine', helper, 'hold', dest + 'scrvshl.dll', ready, stop])
for _ in range(400):
    if os.path.exists(unix(ready)):
        break
    time.sleep(0.05)
check('in use: holder loaded the library', os.path.exists(unix(ready)))
old_shell = open(unix(dest + 'scrvshl.dll'), 'rb').read()
r = extract(make_setup_file(payload_cab, 'third.exe'), dest)
open(unix(stop), 'w').close()
holder.wait(timeout=60)
check('in use: result 0', r['result'] == '0', str(r))
check('in use: ShellExtInUse set', r.get('shellextinuse') == '1', str(r))
check('in use: scrvshl.dll left in place', open(unix(dest + 'scrvshl.dll'), 'rb').read() == old_shell)
copy = unix(dest + 'scrvshl2.dll')
shell_source = sources[names.index('scrvshl.dll')]
check('in use: scrvshl2.dll is the new one', os.path.exists(copy) and same_bytes(shell_source, copy))
s = stat(dest + 'scrvshl2.dll').get(dest + 'scrvshl2.dll') or {}
check('in use: scrvshl2.dll attributes 0x20', s.get('attributes') == '20', str(s))
check('in use: scrvshl2.dll time', os.path.exists(copy) and os.stat(copy).st_mtime == first_time)
check('in use: scrvshl2.dll write time (Windows)', s and filetime_to_unix(s['write']) == first_time)

# ---- 3b. A second copy of the shell extension left by an earlier run, still
# waiting for its replacement, hidden and system and longer than the new one.
# The new copy is written as a new file under its staged name (CREATE_NEW:
# nothing is ever written over an older file, whose longer bytes could stay
# behind) and then takes the older copy's name; Wine's file trace shows the
# create.
stale = open(shell_source, 'rb').read() + b'stale tail of an older build' * 200
open(copy, 'wb').write(stale)
check('pending copy: made hidden and system',
      wine('attrib', dest + 'scrvshl2.dll', '26').returncode == 0 and
      (stat(dest + 'scrvshl2.dll').get(dest + 'scrvshl2.dll') or {}).get('attributes') == '26')
ready, stop = 'C:\\snap\\hold3.ready', 'C:\\snap\\hold3.stop'
holder = subprocess.Popen(['wine', helper, 'hold', dest + 'scrvshl.dll', ready, stop])
for _ in range(400):
    if os.path.exists(unix(ready)):
        break
    time.sleep(0.05)
check('pending copy: holder loaded the library', os.path.exists(unix(ready)))
traced = subprocess.run(['wine', helper, 'extract', make_setup_file(payload_cab, 'pending.exe'), dest],
                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120,
                        env=dict(os.environ, WINEDEBUG='trace+file'), errors='replace')
open(unix(stop), 'w').close()
holder.wait(timeout=60)
line = [l for l in traced.stdout.splitlines() if l.startswith('result=')]
r = parse_result(line[0]) if line else {'result': 'none'}
check('pending copy: result 0', r['result'] == '0', str(r))
check('pending copy: ends at the new length with the new bytes', same_bytes(shell_source, copy),
      '%d bytes' % os.path.getsize(copy))
s = stat(dest + 'scrvshl2.dll').get(dest + 'scrvshl2.dll') or {}
check('pending copy: the cabinet\'s attributes', s.get('attributes') == '20', str(s))
trace = traced.stderr.splitlines()
creates = [l for l in trace if 'trace:file:CreateFileW L"' in l and 'GENERIC_WRITE' in l and
           'scrvshl2.dll.setup-new' in l]
check('pending copy: the staged copy created new (CREATE_NEW, 1)',
      len(creates) == 1 and ' creation 1 ' in creates[0], str(creates))
check('pending copy: no staged file left', not os.path.exists(copy + '.setup-new'))

# ---- 3c. The flushes on a second thread, as Wine's relay trace records the
# calls extract_run's code makes: every staged file flushed (and closed)
# by one worker thread, never the extraction's own, a few at a time, all
# before the swap's first rename ----------------------------------------------
FLUSH_QUEUE = 4
relay_key = 'HKCU\\Software\\Wine\\Debug'
for value, data in (('RelayInclude', 'kernel32.FlushFileBuffers;kernel32.MoveFileExA'),
                    ('RelayFromInclude', 'extract_run.exe')):
    subprocess.run(['wine', 'reg', 'add', relay_key, '/v', value, '/d', data, '/f'], capture_output=True)
flush_dest = 'C:\\flushes\\'
os.makedirs(unix(flush_dest))
traced = subprocess.run(['wine', helper, 'extract', make_setup_file(payload_cab, 'flushes.exe'), flush_dest],
                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120,
                        env=dict(os.environ, WINEDEBUG='+relay'), errors='replace')
subprocess.run(['wine', 'reg', 'delete', relay_key, '/f'], capture_output=True)
check('flushes: result 0', 'result=0 ' in traced.stdout, traced.stdout)
calls = [l.split(':', 1) for l in traced.stderr.splitlines() if ':Call KERNEL32.' in l or ':Ret  KERNEL32.F' in l]
flushes = [(t, c) for t, c in calls if c.startswith('Call KERNEL32.FlushFileBuffers(')]
renames = [i for i, (t, c) in enumerate(calls) if c.startswith('Call KERNEL32.MoveFileExA(')]
extracting = {calls[i][0] for i in renames}
flushing = {t for t, c in flushes}
check('flushes: one for each of the 29 files, each succeeding', len(flushes) == 29 and
      sum(c.startswith('Ret  KERNEL32.FlushFileBuffers() retval=00000001') for t, c in calls) == 29,
      '%d flushes' % len(flushes))
check('flushes: on one thread, not the extraction\'s', len(flushing) == 1 and len(extracting) == 1 and
      not flushing & extracting, 'flushing %s, extracting %s' % (flushing, extracting))
check('flushes: all before the swap', renames and
      max(i for i, (t, c) in enumerate(calls) if 'FlushFileBuffers' in c) < renames[0], str(renames[:1]))
handles = {c.split('(')[1].split(')')[0] for t, c in flushes}
check('flushes: at most %d files open at once' % (FLUSH_QUEUE + 1), 0 < len(handles) <= FLUSH_QUEUE + 1,
      str(sorted(handles)))

# ---- 4. A read-only file in the way: refused before anything is written ----
ro_dest = 'C:\\readonly\\'
os.makedirs(unix(ro_dest))
blocker = unix(ro_dest + 'scrvhtml.exe')
open(blocker, 'wb').write(b'older program that must stay')
check('read-only: attribute set', wine('readonly', ro_dest + 'scrvhtml.exe').returncode == 0)
r = extract(make_setup_file(payload_cab, 'fourth.exe'), ro_dest)
check('read-only: result 2', r['result'] == '2', str(r))
check('read-only: file unchanged', open(blocker, 'rb').read() == b'older program that must stay')
written = sorted(os.listdir(unix(ro_dest)))
check('read-only: refused before anything was written', written == ['scrvhtml.exe'], str(written))

# ---- 4b. Attributes: read-only, hidden, system and archive pass; the
# cabinet's bits 0x40 and 0x80 never do -------------------------------------
attr_dest = 'C:\\attribs\\'
os.makedirs(unix(attr_dest))
attr_cab = os.path.join(out, 'attribs.cab')
template_source = sources[names.index('template.htm')]
long_name = 'a-rather-long-file-name-' * 5 + '.txt'
subprocess.run([args.variant_cab, attr_cab, '--attribs', '60', 'plain.txt=' + template_source,
                '--attribs', 'A1', 'readonly.txt=' + template_source,
                '--attribs', '27', 'hidden.txt=' + template_source,
                '--attribs', '20', long_name + '=' + template_source], check=True)
r = extract(make_setup_file(attr_cab, 'attribs.exe'), attr_dest)
check('attributes: result 0', r['result'] == '0', str(r))
# The status line fits a name too wide for it as a path is fitted.
check('status: a long name is shortened with an ellipsis',
      r.get('status', '').endswith('...') and len(r.get('status', '')) < len(long_name), str(r))
st = stat(attr_dest + 'plain.txt', attr_dest + 'readonly.txt', attr_dest + 'hidden.txt')
check('attributes: 0x60 gives archive only', (st.get(attr_dest + 'plain.txt') or {}).get('attributes') == '20',
      str(st))
check('attributes: 0xA1 gives read-only and archive',
      (st.get(attr_dest + 'readonly.txt') or {}).get('attributes') == '21', str(st))
check('attributes: 0x27 gives all four',
      (st.get(attr_dest + 'hidden.txt') or {}).get('attributes') == '27', str(st))
check('attributes: read-only on the host too',
      os.stat(unix(attr_dest + 'readonly.txt')).st_mode & 0o222 == 0)

# ---- 5. Names that would leave the folder: refused before anything is
# written ----------------------------------------------------------------------
plain = sources[names.index('template.htm')]
evil_cases = ['..\\outside.txt', '..\\..\\outside.txt', 'C:\\outside.txt', '\\outside.txt',
              'sub\\outside.txt', '../outside.txt', '\\\\.\\C:\\outside.txt', 'outside.txt:stream',
              '..', 'nul.txt']
for i, evil in enumerate(evil_cases):
    # Two levels below a folder of its own, so that whatever a name reaches
    # by going up is found in that folder.
    base = 'C:\\trav%d\\' % i
    case_dest = base + 'a\\inner\\'
    os.makedirs(unix(case_dest))
    cab = os.path.join(out, 'evil%d.cab' % i)
    subprocess.run([args.variant_cab, cab, 'first.txt=' + plain, evil + '=' + plain], check=True)
    r = extract(make_setup_file(cab, 'evil%d.exe' % i), case_dest)
    check('name %r: result 2' % evil, r['result'] == '2', str(r))
    found = sorted(os.path.relpath(os.path.join(d, f), unix(base))
                   for d, _, fs in os.walk(unix(base)) for f in fs)
    check('name %r: refused before anything was written' % evil, found == [], str(found))
    check('name %r: nothing at the root' % evil, not os.path.exists(unix('C:\\outside.txt')))
check('names: nothing at the prefix root', not os.path.exists(os.path.join(drive_c, 'outside.txt')))

# ---- 5b. A folder in the way of a file: not a file, so it is neither
# deleted nor written; the extraction fails ---------------------------------
folder_dest = 'C:\\folderway\\'
os.makedirs(unix(folder_dest + 'uninstal.exe'))
r = extract(make_setup_file(payload_cab, 'folderway.exe'), folder_dest)
check('folder in the way: result 2', r['result'] == '2', str(r))
check('folder in the way: still a folder', os.path.isdir(unix(folder_dest + 'uninstal.exe')))

# ---- 5b'. A payload whose folder continues in a next cabinet that is not
# there: one failed attempt to open it ends the extraction, it is not retried
# for ever -----------------------------------------------------------------------
set_dest = 'C:\\setpart\\'
os.makedirs(unix(set_dest))
set_cab = os.path.join(out, 'setpart.cab')
big = os.path.join(out, 'big.bin')
with open(big, 'wb') as f:
    f.write(os.urandom(200000))
subprocess.run([args.variant_cab, set_cab, '--split', '120000', 'big.bin=' + big], check=True)
r = extract(make_setup_file(set_cab, 'setpart.exe'), set_dest)
check('missing next cabinet: result 2', r.get('result') == '2', str(r))

# ---- 5c. An archive path without a backslash: the name alone, found in the
# working folder ---------------------------------------------------------------
bare_dest = 'C:\\bare\\'
os.makedirs(unix(bare_dest))
make_setup_file(payload_cab, 'bare.exe')
r = subprocess.run(['wine', helper, 'extract', 'bare.exe', bare_dest], stdout=subprocess.PIPE,
                   stderr=subprocess.DEVNULL, text=True, timeout=120,
                   cwd=os.path.join(drive_c, 'setups'))
line = [l for l in r.stdout.splitlines() if l.startswith('result=')]
check('bare archive name: result 0', line and parse_result(line[0])['result'] == '0', r.stdout)
check('bare archive name: all files', len(os.listdir(unix(bare_dest))) == 29)

# ---- 6. Buffers: a destination or archive path that does not fit ------------
long_dest = 'C:\\' + 'd' * 240 + '\\'
r = extract(make_setup_file(payload_cab, 'fifth.exe'), long_dest)
check('long destination: result 2', r['result'] == '2', str(r))
long_archive = 'C:\\' + 'a' * 253 + '\\setup.exe'  # folder part of 257 characters
r = extract(long_archive, 'C:\\Program Files\\Scrivlet\\')
check('long archive folder: result 2', r['result'] == '2', str(r))
r = extract('C:\\setups\\missing.exe', 'C:\\missing-dest\\')
check('missing setup file: result 2', r['result'] == '2', str(r))
r = wine('probe-temp')
check('temporary file request refused', r.stdout.strip() == 'temp=-1', r.stdout)


if not (os.path.exists(driver) and os.path.exists(setup_exe)):
    skip('full runs of setup.exe', 'no driver.exe or setup.exe in the Windows build')
else:
    os.makedirs(os.path.join(drive_c, 'shots'), exist_ok=True)
    shutil.copy(setup_exe, os.path.join(drive_c, 'setups', 'setup.exe'))

    # A read-only file in the way: exactly one message, IDS_EXTRACT_FAILED,
    # then the wizard closes without asking IDS_QUIT_SETUP; the file stays as it was.
    ro = 'C:\\FullRO\\'
    os.makedirs(unix(ro))
    open(unix(ro + 'scrvhtml.exe'), 'wb').write(b'older program that must stay')
    wine('readonly', ro + 'scrvhtml.exe')
    ok, diff = run_driver('full-readonly', failed_copy_script('C:\\setups\\setup.exe', 'C:\\FullRO',
                                                               'copy-failed'))
    check('full read-only: one IDS_EXTRACT_FAILED, no IDS_QUIT_SETUP, exit 0', ok, diff)
    check('full read-only: the file unchanged',
          open(unix(ro + 'scrvhtml.exe'), 'rb').read() == b'older program that must stay')

    # A payload with a name that leaves the folder: the same failure, and
    # nothing written at all.
    trav_cab = os.path.join(out, 'trav.cab')
    subprocess.run([args.variant_cab, trav_cab, 'readme.txt=' + plain,
                    '..\\escaped.txt=' + plain, 'late.txt=' + plain], check=True)
    with open(os.path.join(drive_c, 'setups', 'setup-trav.exe'), 'wb') as f:
        for part in (image, args.licence, trav_cab):
            f.write(open(part, 'rb').read())
    os.makedirs(unix('C:\\FullTrav\\inner\\'))
    ok, diff = run_driver('full-traversal', failed_copy_script('C:\\setups\\setup-trav.exe',
                                                                'C:\\FullTrav\\inner'))
    check('full traversal: one IDS_EXTRACT_FAILED, no IDS_QUIT_SETUP, exit 0', ok, diff)
    found = sorted(os.path.relpath(os.path.join(d, f), unix('C:\\FullTrav'))
                   for d, _, fs in os.walk(unix('C:\\FullTrav')) for f in fs)
    check('full traversal: refused before anything was written', found == [], str(found))
    check('full traversal: nothing at the root', not os.path.exists(unix('C:\\escaped.txt')))

    # A first installation, finished without starting the editor.
    full = 'C:\\Full\\Scrivlet\\'
    ok, diff = run_driver('full-first', to_copy_page('C:\\setups\\setup.exe', 'C:\\Full\\Scrivlet') + """wait-page 5 60000
= page 5
shot C:\\shots\\finish.bmp
buttons
= back=off next=hidden finish=on cancel=on
checks IDC_RUN_NOW IDC_SHOW_HELP
= IDC_RUN_NOW=1 IDC_SHOW_HELP=1
click page IDC_RUN_NOW
press finish
wait-exit 30000
= exit 0
reg "HKLM\\Software\\Tarnix\\Scrivlet v3\\Test" "DllRegisterServer calls"
= REG_DWORD 4 01000000
reg "HKLM\\Software\\Tarnix\\Scrivlet v3\\Test" "ResetCodePage calls"
= REG_DWORD 4 01000000
""")
    check('full first: wizard to the end', ok, diff)
    installed = sorted(f for f in os.listdir(unix(full)))
    check('full first: the 29 files (and the PlugIns folder)',
          installed == sorted(names + ['PlugIns']), str(installed))
    st = stat(*[full + n for n in names])
    for source, name in zip(sources, names):
        path = unix(full + name)
        s = st.get(full + name) or {}
        check('full first: %s' % name, os.path.exists(path) and same_bytes(source, path) and
              os.stat(path).st_mtime == first_time and s.get('attributes') == '20', str(s))

    # A second run over it, with the shell extension loaded by another
    # process: the folder is locked, templates stay, the editor is written
    # anew, the new shell extension waits as scrvshl2.dll, and the end asks
    # for the restart (IDS_RESTART_NOW).
    second_setup = os.path.join(drive_c, 'setups', 'setup-second.exe')
    subprocess.run([args.assemble, image, args.licence, second_cab, '-o', second_setup],
                   check=True, capture_output=True)
    ready, stop = 'C:\\snap\\hold2.ready', 'C:\\snap\\hold2.stop'
    holder = subprocess.Popen(['wine', helper, 'hold', full + 'scrvshl.dll', ready, stop])
    for _ in range(400):
        if os.path.exists(unix(ready)):
            break
        time.sleep(0.05)
    old_shell = open(unix(full + 'scrvshl.dll'), 'rb').read()
    ok, diff = run_driver('full-second', to_copy_page('C:\\setups\\setup-second.exe') + """wait-page 5 60000
= page 5
checks IDC_RUN_NOW IDC_SHOW_HELP
= IDC_RUN_NOW=0 IDC_SHOW_HELP=1
state page IDC_SHOW_HELP
= off
press finish
wait-box 30000
= box "Scrivlet Setup" "You will need to restart Windows to finish the setup completely.  Do you want to restart Windows now?" [yes,no] default=yes
answer no
wait-exit 30000
= exit 0
""")
    open(unix(stop), 'w').close()
    holder.wait(timeout=60)
    check('full second: wizard to the end with IDS_RESTART_NOW', ok, diff)
    for source, name in zip(sources, names):
        path = unix(full + name)
        if name.startswith('template'):
            check('full second: %s kept with its time' % name,
                  same_bytes(source, path) and os.stat(path).st_mtime == first_time)
        elif name == 'scrvshl.dll':
            check('full second: scrvshl.dll left in place', open(path, 'rb').read() == old_shell)
        else:
            check('full second: %s written anew' % name,
                  same_bytes(os.path.join(newer, name), path) and os.stat(path).st_mtime == second_time)
    copy = unix(full + 'scrvshl2.dll')
    s = stat(full + 'scrvshl2.dll').get(full + 'scrvshl2.dll') or {}
    check('full second: scrvshl2.dll is the new one with its time and attributes',
          os.path.exists(copy) and same_bytes(os.path.join(newer, 'scrvshl.dll'), copy) and
          os.stat(copy).st_mtime == second_time and s.get('attributes') == '20', str(s))
    shots_to_png()

print('screenshots in %s' % shots)
finish()
