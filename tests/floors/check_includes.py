#!/usr/bin/env python3
"""The floors of the setup image include downwards only.

    check_includes.py ROOT

Floors, lowest first: cab/ (the engine and its decoders), payload/,
integration/, wizard/, shell/. A file may include the project's headers of
its own floor and of the floors below it, and one header of the top floor:
shell/services.h, what the shell lends every layer (the setup record, the
message routines, the system library table). That header itself includes
no header of the project, so nothing else crosses upwards through it.
res/resource.h, the numbers of windows, controls and strings, is for the
floors that show windows: integration/ and above. The engine includes no
Windows header. Every quoted include must name a header that exists.
Prints each breach and exits 1 when there is one.
"""
import os
import re
import sys

FLOORS = ['cab', 'payload', 'integration', 'wizard', 'shell']
LENT = 'shell/services.h'
NUMBERS = 'res/resource.h'
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def floor_of(relative):
    top = relative.split('/')[0]
    return FLOORS.index(top) if top in FLOORS else None


def resolve(root, including, name):
    """The header a quoted include names, relative to ROOT: beside the
    including file, then from the root, then in cab/ (the engine's include
    folder)."""
    for base in (os.path.dirname(including), '', 'cab'):
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate.replace(os.sep, '/')
    return None


def breaches(root):
    found = []
    for top in FLOORS:
        for folder, folders, files in os.walk(os.path.join(root, top)):
            folders.sort()
            for f in sorted(files):
                if not f.endswith(('.cpp', '.h')):
                    continue
                path = os.path.relpath(os.path.join(folder, f), root).replace(os.sep, '/')
                here = floor_of(path)
                for number, line in enumerate(open(os.path.join(root, path), errors='replace'), 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    where = '%s:%d: ' % (path, number)
                    kind, name = m.groups()
                    if kind == '<':
                        if here == 0 and name.lower() == 'windows.h':
                            found.append(where + 'the engine includes a Windows header <%s>' % name)
                        continue
                    header = resolve(root, path, name)
                    if header is None:
                        found.append(where + 'no such header "%s"' % name)
                    elif path == LENT:
                        found.append(where + '%s includes the project\'s %s' % (LENT, header))
                    elif header == NUMBERS:
                        if here < FLOORS.index('integration'):
                            found.append(where + '%s below the floors that show windows' % NUMBERS)
                    elif header != LENT and (floor_of(header) is None or floor_of(header) > here):
                        found.append(where + 'includes %s of a higher floor' % header)
    return found


if __name__ == '__main__':
    result = breaches(sys.argv[1])
    for line in result:
        print(line)
    print('%d breach%s of the floor rule' % (len(result), '' if len(result) == 1 else 'es'))
    sys.exit(1 if result else 0)
