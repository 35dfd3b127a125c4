#!/usr/bin/env python3
"""Upgrades that cannot break the installed product, under Wine.

Over a real earlier installation (version 1 of a 39-file, 10 MB product,
extracted by the setup's own code), each way a run of version 2 can fail
leaves every file of the destination as it was: the same names, bytes,
times and attributes. A good run afterwards gives the complete new
installation. The setup files are made by the assembler; ExtractPayload
runs in extract_run.exe as the copy page runs it, and the two failures that
users meet go through the whole setup under the GUI test driver, where
message 528 must come once, after the destination is back as it was (a
block that only its decoding finds damaged, when most files have been
staged, and a file held open). A file opened by another program between
the copy and the swap undoes the swap; a run that dies between the two
renames of a file is recovered by the next; a library loaded meanwhile
leaves its old copy, which the next run removes (extract_run's hook around
the swap). A run killed by its process id while it copies a large payload
leaves each file whole, old or new, and the next run completes. A full disk
needs a small
tmpfs mapped as a drive, a file Windows refuses to replace needs chattr:
both need root, and away from CI their parts are skipped where they cannot
run.
"""
import datetime
import hashlib
import os
import random
import shutil
import signal
import subprocess
import time

from kit import *  # noqa: F401,F403 (the scenarios' shared vocabulary)

sources = [l for l in open(payload_list).read().splitlines() if l]
names = [os.path.basename(s).lower() for s in sources]
stamps = {1: ('2025-06-14', '09:30:00', datetime.date(2025, 6, 14), datetime.time(9, 30, 0)),
          2: ('2025-07-01', '18:45:10', datetime.date(2025, 7, 1), datetime.time(18, 45, 10))}
setups = os.path.join(drive_c, 'setups')
os.makedirs(setups, exist_ok=True)


def product(version, extra, size):
    """The product's files of one version: the sample payload's, each
    marked with the version, and `extra` larger libraries of incompressible
    bytes. name -> bytes."""
    files = {}
    for source, name in zip(sources, names):
        files[name] = open(source, 'rb').read() + b'\r\nversion %d\r\n' % version
    for i in range(extra):
        files['scrvdata%02d.dll' % i] = random.Random(version * 100 + i).randbytes(size)
    return files


def assemble(version, files, name, compress='mszip'):
    """A setup file of the product made by the assembler, in the prefix."""
    folder = os.path.join(out, name + '-payload')
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for n, data in files.items():
        open(os.path.join(folder, n), 'wb').write(data)
    date, clock = stamps[version][:2]
    subprocess.run([args.assemble, '--image', image, '--licence', args.licence, '--payload', folder,
                    '--compress', compress, '--date', date, '--time', clock,
                    '-o', os.path.join(setups, name)], check=True, capture_output=True)
    return 'C:\\setups\\' + name


def variant(setup_win, name, change):
    """A copy of a setup file with its bytes changed by change(bytes)."""
    data = change(bytearray(open(unix(setup_win), 'rb').read()))
    open(os.path.join(setups, name), 'wb').write(data)
    return 'C:\\setups\\' + name


def snapshot(dest):
    """Every entry of the folder: bytes (as a digest), the host's mtime and
    Windows' write and creation times and attributes."""
    folder = unix(dest)
    entries = sorted(os.listdir(folder))
    st = stat(*[dest + n for n in entries])
    state = {}
    for n in entries:
        path = os.path.join(folder, n)
        digest = hashlib.sha256(open(path, 'rb').read()).hexdigest() if os.path.isfile(path) else 'folder'
        s = st.get(dest + n) or {}
        state[n] = (digest, os.stat(path).st_mtime_ns, s.get('write'), s.get('create'), s.get('attributes'))
    return state


def same_folder(what, dest, before):
    after = snapshot(dest)
    changed = sorted(n for n in set(before) | set(after) if before.get(n) != after.get(n))
    return check('%s: every file as before' % what, not changed,
                 '; '.join('%s %s -> %s' % (n, before.get(n), after.get(n)) for n in changed[:4]))


def holds(what, dest, files):
    """The destination holds exactly the files named, each name -> (bytes,
    version) with the bytes and that version's time, or None: as it was."""
    folder = unix(dest)
    check('%s: exactly the files expected' % what, sorted(os.listdir(folder)) == sorted(files),
          str(sorted(set(os.listdir(folder)) ^ set(files))))
    wrong = [n for n, f in files.items() if f and
             (not os.path.isfile(os.path.join(folder, n)) or open(os.path.join(folder, n), 'rb').read() != f[0] or
              os.stat(os.path.join(folder, n)).st_mtime != dos_to_unix(*stamps[f[1]][2:]))]
    check('%s: every file with its bytes and time' % what, not wrong, str(wrong[:4]))


def installed(what, dest, files, version, kept=()):
    """The destination holds exactly the product's files of `version`
    (those in `kept` as they were), with the version's time."""
    holds(what, dest, {n: None if n in kept else (data, version) for n, data in files.items()})


def holding(verb, target):
    """A second program holding target (hold: loaded, lock: open for reading
    only) until the returned function is called."""
    tag = 'C:\\setups\\%s-%d' % (verb, time.monotonic_ns())
    holder = subprocess.Popen(['wine', helper, verb, target, tag + '.ready', tag + '.stop'])
    for _ in range(400):
        if os.path.exists(unix(tag + '.ready')):
            break
        time.sleep(0.05)
    check('%s %s: held' % (verb, target), os.path.exists(unix(tag + '.ready')))

    def release():
        open(unix(tag + '.stop'), 'w').close()
        holder.wait(timeout=60)
    return release


def can_run(argv):
    return subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


v1, v2 = product(1, 10, 1 << 20), product(2, 10, 1 << 20)
setup1, setup2 = assemble(1, v1, 'v1.exe'), assemble(2, v2, 'v2.exe')
cabinet = os.path.getsize(unix(setup2)) - CABINET_OFFSET
templates = [n for n in v1 if n.startswith('template')]

# ---- The earlier installation, then every failure over it ------------------
dest = 'C:\\Upgrade\\Scrivlet\\'
os.makedirs(unix(dest))
check('version 1 installed', extract(setup1, dest)['result'] == '0')
installed('version 1', dest, v1, 1)
before = snapshot(dest)


def reinstalled(folder, state):
    """The folder's state from before: when a failure has changed it, the
    files of version 1 extracted into it again, so that every row starts
    from an installation; the state it then has."""
    if snapshot(folder) == state:
        return state
    shutil.rmtree(unix(folder))
    os.makedirs(unix(folder))
    extract(setup1, folder)
    return snapshot(folder)


failures = [('one byte short', variant(setup2, 'short.exe', lambda b: b[:-1]))]
for share in (10, 50, 90):
    failures.append(('cut at %d %% of the cabinet' % share,
                     variant(setup2, 'cut%d.exe' % share,
                             lambda b, s=share: b[:CABINET_OFFSET + cabinet * s // 100])))


def damage_block(b):
    b[CABINET_OFFSET + cabinet // 2] ^= 0x01  # inside a data block of the folder
    return b


failures.append(('a block with a wrong checksum', variant(setup2, 'damaged.exe', damage_block)))


def checksum(data, seed):
    """The MS-CAB data block checksum."""
    words = len(data) // 4
    for i in range(words):
        seed ^= int.from_bytes(data[4 * i:4 * i + 4], 'little')
    tail = 0
    for byte in data[4 * words:]:
        tail = tail << 8 | byte
    return seed ^ tail


def undecodable_last_block(b):
    """The last data block's MSZIP signature changed and its checksum made
    to hold: only decoding finds the fault, when the files before that
    block are written."""
    cab = CABINET_OFFSET
    at = cab + int.from_bytes(b[cab + 36:cab + 40], 'little')  # the one folder's first block
    for _ in range(int.from_bytes(b[cab + 40:cab + 42], 'little') - 1):
        at += 8 + int.from_bytes(b[at + 4:at + 6], 'little')
    size = int.from_bytes(b[at + 4:at + 6], 'little')
    b[at + 8:at + 10] = b'XX'
    b[at:at + 4] = checksum(bytes(b[at + 4:at + 8]), checksum(bytes(b[at + 8:at + 8 + size]), 0)).to_bytes(4, 'little')
    return b


undecodable = variant(setup2, 'undecodable.exe', undecodable_last_block)
failures.append(('a block that cannot be decoded', undecodable))
for what, setup in failures:
    before = reinstalled(dest, before)
    r = extract(setup, dest)
    check('%s: result 2' % what, r['result'] == '2', str(r))
    same_folder(what, dest, before)
check('a block that cannot be decoded: found late, after most files were staged',
      int(r.get('filecount', 0)) > len(v2) // 2, str(r))

before = reinstalled(dest, before)
release = holding('lock', dest + 'scrivlet.exe')
r = extract(setup2, dest)
release()
check('scrivlet.exe held open: result 2', r['result'] == '2', str(r))
same_folder('scrivlet.exe held open', dest, before)
before = reinstalled(dest, before)

# A library of the product marked read-only. Wine run as root would write
# over it all the same; the immutable flag makes it a file Windows refuses
# to change, as it is there.
library = unix(dest + 'scrvdlgs.dll')
if not can_run(['chattr', '+i', library]):
    skip('a read-only library', 'chattr +i does not work here (root and a file system with the flag)')
else:
    try:
        wine('readonly', dest + 'scrvdlgs.dll')
        marked = snapshot(dest)
        r = extract(setup2, dest)
        check('a read-only library: result 2', r['result'] == '2', str(r))
        same_folder('a read-only library', dest, marked)
    finally:
        subprocess.run(['chattr', '-i', library], check=False)
    wine('attrib', dest + 'scrvdlgs.dll', '20')
    before = reinstalled(dest, before)

# ---- Another program between the copy and the swap; a run that dies in it --
# extract_run's swap-meanwhile and swap-dies, over version 1. Its templates
# are kept, so the swap takes the other files in the cabinet's order, each
# in two renames (the old file aside, the new one in).
order = [n for n in cabinet_names(setup2) if not n.startswith('template')]
last = order[-1]
r = extract(setup2, dest, hook=('swap-meanwhile', 'lock', dest + last))
check('%s opened before the swap: result 2' % last, r['result'] == '2', str(r))
check('%s opened before the swap: every other file swapped and put back' % last,
      int(r.get('changes', 0)) >= 4 * (len(order) - 1), str(r))
same_folder('%s opened before the swap' % last, dest, before)
before = reinstalled(dest, before)

# A file whose flush fails, on the flush worker: the copy fails before the
# swap, and the staged files go once the worker has closed them.
r = extract(setup2, dest, hook=('flush-fails', str(len(order) // 2)))
check('a flush that fails: result 2', r['result'] == '2', str(r))
same_folder('a flush that fails', dest, before)
before = reinstalled(dest, before)

# Dead between the two renames of the middle file: its name is missing and
# its old copy set aside (the files before it are in place, their old
# copies not yet removed); the next run puts that back and removes every
# leftover before anything else, even when it then refuses its setup file.
middle = len(order) // 2
dead = wine('swap-dies', str(2 * middle + 2), setup2, dest)
check('dead in the swap: ended there', dead.returncode == 9 and 'result=' not in dead.stdout, dead.stdout)
at_death = {n: (v2[n], 2) if n in order[:middle] else (v1[n], 1) for n in v1}
at_death.update({n + '.setup-old': (v1[n], 1) for n in order[:middle]})
at_death.update({n + '.setup-new': (v2[n], 2) for n in order[middle:]})
del at_death[order[middle]]
at_death[order[middle] + '.setup-old'] = (v1[order[middle]], 1)
holds('dead in the swap', dest, at_death)
r = extract(dict(failures)['one byte short'], dest)
check('dead in the swap, then a setup file one byte short: result 2', r['result'] == '2', str(r))
holds('dead in the swap, then a setup file one byte short: recovered',
      dest, {n: (v2[n], 2) if n in order[:middle] else (v1[n], 1) for n in v1})

# A library loaded meanwhile (the editor started) is renamed aside, which
# Windows allows, but cannot be deleted: it stays for the next run.
library = [n for n in order[middle + 1:] if n.endswith('.dll')][0]
r = extract(setup2, dest, hook=('swap-meanwhile', 'hold', dest + library))
check('%s loaded before the swap: result 0' % library, r['result'] == '0', str(r))
in_place = {n: None if n in templates else (v2[n], 2) for n in v2}
in_place[library + '.setup-old'] = (v1[library], 1)
holds('%s loaded before the swap: its old copy left' % library, dest, in_place)

r = extract(setup2, dest)
check('then a good run: result 0', r['result'] == '0', str(r))
installed('then a good run', dest, v2, 2, kept=templates)
for n in templates:
    check('then a good run: %s kept' % n, open(os.path.join(unix(dest), n), 'rb').read() == v1[n])

# ---- A signed setup file: the cabinet, alignment, the certificate table ----
signed = 'C:\\Signed\\Scrivlet\\'
os.makedirs(unix(signed))
key, cert = os.path.join(out, 'key.pem'), os.path.join(out, 'cert.pem')
if not (can_run(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert,
                 '-days', '2', '-subj', '/CN=Scrivlet test']) and
        can_run(['osslsigncode', 'sign', '-certs', cert, '-key', key, '-in', unix(setup2),
                 '-out', os.path.join(setups, 'signed.exe')])):
    skip('a signed setup file', 'openssl and osslsigncode cannot sign here')
else:
    grown = variant('C:\\setups\\signed.exe', 'signed-grown.exe', lambda b: b + b'\0')
    r = extract(grown, signed)
    check('signed, a byte behind its certificate table: result 2', r['result'] == '2', str(r))
    check('signed, a byte behind its certificate table: nothing written', os.listdir(unix(signed)) == [])
    r = extract('C:\\setups\\signed.exe', signed)
    check('signed: result 0', r['result'] == '0', str(r))
    installed('signed', signed, v2, 2)

# ---- The whole setup: message 528 once, after the destination is back -------
if not (os.path.exists(driver) and os.path.exists(setup_exe)):
    skip('the failures through the whole setup', 'no driver.exe or setup.exe in the Windows build')
else:
    gui = 'C:\\Gui\\Scrivlet\\'
    ok, diff = run_driver('upgrade-first', to_copy_page(setup1, gui[:-1]) + """wait-page 5 60000
= page 5
click page IDC_RUN_NOW
press finish
wait-exit 30000
= exit 0
""")
    check('whole setup: version 1 installed', ok, diff)
    gui_before = snapshot(gui)
    probes = ''.join('exists %s%s.setup-new\n= missing\n' % (gui, n) for n in sorted(v2))
    ok, diff = run_driver('upgrade-undecodable', failed_copy_script(undecodable, while_up=probes))
    check('whole setup, a block that cannot be decoded: 528 once, after the staged files are gone', ok, diff)
    same_folder('whole setup, a block that cannot be decoded', gui, gui_before)
    gui_before = reinstalled(gui, gui_before)
    release = holding('lock', gui + 'scrivlet.exe')
    ok, diff = run_driver('upgrade-held', failed_copy_script(setup2, while_up=probes))
    release()
    check('whole setup, scrivlet.exe held open: 528 once, after the staged files are gone', ok, diff)
    same_folder('whole setup, scrivlet.exe held open', gui, gui_before)

# ---- A full disk: a small tmpfs mapped as drive E: --------------------------
disk = args.work.rstrip('/') + '-disk'
if os.path.ismount(disk):
    subprocess.run(['umount', disk], check=False)  # left by a run that died
os.makedirs(disk, exist_ok=True)
if not can_run(['mount', '-t', 'tmpfs', '-o', 'size=24m', 'tmpfs', disk]):
    skip('a full disk', 'cannot mount a tmpfs (root and mount rights)')
else:
    try:
        drive = os.path.join(prefix, 'dosdevices', 'e:')
        if os.path.lexists(drive):
            os.remove(drive)
        os.symlink(disk, drive)
        full = 'E:\\Scrivlet\\'
        os.makedirs(unix(full))
        check('full disk: version 1 installed', extract(setup1, full)['result'] == '0')
        free = shutil.disk_usage(disk).free
        filler = os.path.join(disk, 'filler')
        open(filler, 'wb').write(b'\0' * (free - (6 << 20)))  # 6 MB left, 10 MB needed
        full_before, left = snapshot(full), shutil.disk_usage(disk).free
        r = extract(setup2, full)
        check('full disk: result 2', r['result'] == '2', str(r))
        same_folder('full disk', full, full_before)
        check('full disk: no room taken', shutil.disk_usage(disk).free == left)
        os.remove(filler)
        check('full disk, then room: result 0', extract(setup2, full)['result'] == '0')
        installed('full disk, then room', full, v2, 2, kept=templates)
    finally:
        subprocess.run(['umount', disk], check=False)

# ---- Killed by its process id during the copy of a large payload ------------
big1, big2 = product(1, 20, 2 << 20), product(2, 20, 2 << 20)
setup1, setup2 = assemble(1, big1, 'big1.exe', 'none'), assemble(2, big2, 'big2.exe', 'none')
killed = 'C:\\Killed\\Scrivlet\\'
os.makedirs(unix(killed))
check('killed: version 1 installed', extract(setup1, killed)['result'] == '0')
run = subprocess.Popen(['wine', helper, 'extract', setup2, killed], stdout=subprocess.DEVNULL)
# The moment: half a file (each of 2 MB) past 40 % of the bytes.
total, written = sum(len(d) for d in big2.values()), 0
while run.poll() is None and written < total * 2 // 5 + (1 << 20):
    try:
        io = open('/proc/%d/io' % run.pid).read()
        written = int(io.split('wchar: ')[1].split()[0])
    except (OSError, IndexError):
        pass
    time.sleep(0.002)
check('killed: still copying past 40 % of its bytes', run.poll() is None, 'ended first')
os.kill(run.pid, signal.SIGKILL)
run.wait()
when = {v: dos_to_unix(*stamps[v][2:]) for v in (1, 2)}
torn = []
for n in big1:
    path = os.path.join(unix(killed), n)
    whole = os.path.isfile(path) and (open(path, 'rb').read(), os.stat(path).st_mtime) in (
        (big1[n], when[1]), (big2[n], when[2]))
    if not whole:
        torn.append(n)
check('killed: every file whole, old or new', not torn, str(torn[:4]))
left = [n for n in os.listdir(unix(killed)) if n.endswith('.setup-new')]
check('killed: what the run left has its staged names only',
      sorted(set(os.listdir(unix(killed))) - set(left)) == sorted(big1), str(left))
r = extract(setup2, killed)
check('killed, then run again: result 0', r['result'] == '0', str(r))
installed('killed, then run again', killed, big2, 2, kept=templates)

finish()
