#!/usr/bin/env python3
"""Gives a type library written by widl a fixed creation time.

widl stores the moment it ran twice in every library it writes, as custom
data of the library: the text "Created by WIDL version V at <ctime>\\n"
(a BSTR) and, right behind it, the same moment as a 32-bit time value
(VT_UI4). This widl reads no SOURCE_DATE_EPOCH, so two builds of one IDL
differ there and nowhere else. The script puts the given time (UTC) in
both places, in place: the text keeps its length, the library its layout.

usage: fix_typelib_time.py LIBRARY.tlb YYYY-MM-DD HH:MM:SS
"""
import calendar
import re
import struct
import sys
import time

path, day, clock = sys.argv[1:4]
moment = calendar.timegm(time.strptime(day + ' ' + clock, '%Y-%m-%d %H:%M:%S'))
data = bytearray(open(path, 'rb').read())
# VT_BSTR, the length, the text.
found = list(re.finditer(rb'\x08\x00(....)(Created by WIDL version [0-9.]+ at )(.{24})\n', data, re.S))
if len(found) != 1:
    sys.exit('fix_typelib_time: %s: %d creation notes of widl, not one' % (path, len(found)))
m = found[0]
length, = struct.unpack('<I', m.group(1))
if length != len(m.group(2)) + 25:
    sys.exit('fix_typelib_time: %s: the creation note is not one text' % path)
stamp = time.strftime('%a %b %e %H:%M:%S %Y', time.gmtime(moment)).encode()
data[m.start(3):m.end(3)] = stamp
# The time value follows, after the fill up to the next 4-byte boundary.
at = m.end()
while at % 4:
    at += 1
if data[at:at + 2] != b'\x13\x00':
    sys.exit('fix_typelib_time: %s: no time value behind the creation note' % path)
struct.pack_into('<I', data, at + 2, moment)
open(path, 'wb').write(data)
