#!/usr/bin/env python3
"""Writes the cabinet of a setup file (everything from the cabinet offset,
86186, to the end) to a file of its own.

usage: cut_cabinet.py SETUP.exe OUT.cab
"""
import sys

CABINET_OFFSET = 86186

data = open(sys.argv[1], 'rb').read()
if data[CABINET_OFFSET:CABINET_OFFSET + 4] != b'MSCF':
    sys.exit('cut_cabinet: %s has no cabinet at offset %d' % (sys.argv[1], CABINET_OFFSET))
open(sys.argv[2], 'wb').write(data[CABINET_OFFSET:])
