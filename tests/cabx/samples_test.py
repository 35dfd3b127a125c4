#!/usr/bin/env python3
"""The independent sample cabinets through cabx, checked against their
manifest: every file's bytes (sha256), size, date, time and read-only bit.
Exit 77 (a skip on a developer's machine, a failure under CI) when the
samples are absent."""
import hashlib, json, os, shutil, subprocess, sys, time

cabx, samples, work = sys.argv[1:4]
manifest_path = os.path.join(samples, "manifest.json")
if not os.path.isfile(manifest_path):
    print("samples absent: skipped")
    sys.exit(77)
manifest = json.load(open(manifest_path))
shutil.rmtree(work, ignore_errors=True)
failures, ran = [], 0
for case in manifest["cases"]:
    ran += 1
    src = os.path.join(work, case["id"], "cabs")
    dest = os.path.join(work, case["id"], "out")
    os.makedirs(src)
    for name in case["cabinets"]:
        shutil.copy(os.path.join(samples, name), src)
    run = subprocess.run([cabx, "-q", "-d", dest, os.path.join(src, case["open"])], capture_output=True, text=True)
    if case.get("expect", "ok") != "ok":
        if run.returncode == 0:
            failures.append(f"{case['id']}: expected a failure")
        continue
    if run.returncode != 0:
        failures.append(f"{case['id']}: cabx failed: {run.stderr.strip()}")
        continue
    got = sorted(os.listdir(dest))
    want = sorted(f["name"] for f in case["files"])
    if got != want:
        failures.append(f"{case['id']}: files {got} instead of {want}")
    for f in case["files"]:
        path = os.path.join(dest, f["name"])
        if not os.path.isfile(path):
            continue
        data = open(path, "rb").read()
        if len(data) != f["size"] or hashlib.sha256(data).hexdigest() != f["sha256"]:
            failures.append(f"{case['id']}: {f['name']} differs")
        d, t = f["date"], f["time"]
        stamp = time.mktime((1980 + (d >> 9), (d >> 5) & 15, d & 31, t >> 11, (t >> 5) & 63, (t & 31) * 2, 0, 0, -1))
        if int(os.stat(path).st_mtime) != int(stamp):
            failures.append(f"{case['id']}: {f['name']} has another time")
        readonly = not (os.stat(path).st_mode & 0o222)
        if readonly != bool(f["attribs"] & 1):
            failures.append(f"{case['id']}: {f['name']} read-only bit")
    print(f"{case['id']}: {len(case['files'])} files checked")
for line in failures:
    print("FAIL", line)
sys.exit(1 if failures or not ran else 0)
