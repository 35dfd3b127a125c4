#!/usr/bin/env python3
"""Writes the cabinet of a setup file (its cbCabinet bytes from the cabinet
offset, 86186) to a file of its own. Behind the cabinet a delivered file
has nothing, or, when signed, exactly the certificate table its security
directory names, at the cabinet's end rounded up to 8 (the rule of
payload/delivered.h); anything else is refused.

usage: cut_cabinet.py SETUP.exe OUT.cab
"""
import struct
import sys

CABINET_OFFSET = 86186

data = open(sys.argv[1], 'rb').read()
if data[CABINET_OFFSET:CABINET_OFFSET + 4] != b'MSCF':
    sys.exit('cut_cabinet: %s has no cabinet at offset %d' % (sys.argv[1], CABINET_OFFSET))
end = CABINET_OFFSET + struct.unpack_from('<I', data, CABINET_OFFSET + 8)[0]
table_at = table_length = 0
pe = struct.unpack_from('<I', data, 0x3C)[0]
if data[pe:pe + 4] == b'PE\0\0' and struct.unpack_from('<I', data, pe + 24 + 92)[0] > 4:
    table_at, table_length = struct.unpack_from('<II', data, pe + 24 + 128)
signed_end = table_length and table_at == (end + 7) & ~7 and table_at + table_length == len(data)
if end > len(data) or (end != len(data) and not signed_end):
    sys.exit('cut_cabinet: %s: the cabinet (%d bytes) does not end the file (%d bytes) nor meet its certificate '
             'table' % (sys.argv[1], end - CABINET_OFFSET, len(data)))
open(sys.argv[2], 'wb').write(data[CABINET_OFFSET:end])
