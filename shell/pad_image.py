#!/usr/bin/env python3
"""Pads the linked setup image so that its last section ends exactly at the
licence offset: appends a zero-filled section ".zpad" behind the last one,
sets the PE checksum and the link time stamp to 0, and fails when the image
is already larger than the offset. Prints the size before padding.

usage: pad_image.py LINKED.exe OUT.exe LIMIT
"""
import struct
import sys


def align(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def main(src, dst, limit):
    data = bytearray(open(src, 'rb').read())
    pe = struct.unpack_from('<I', data, 0x3C)[0]
    if data[pe:pe + 4] != b'PE\0\0':
        sys.exit('pad_image: %s is not a PE image' % src)
    file_header = pe + 4
    sections, = struct.unpack_from('<H', data, file_header + 2)
    optional_size, = struct.unpack_from('<H', data, file_header + 16)
    optional = file_header + 20
    section_alignment, file_alignment = struct.unpack_from('<II', data, optional + 32)
    table = optional + optional_size
    last_end = 0
    last_virtual_end = 0
    first_raw = len(data)
    for i in range(sections):
        entry = table + 40 * i
        vsize, vaddr, rsize, rptr = struct.unpack_from('<IIII', data, entry + 8)
        if rsize:
            first_raw = min(first_raw, rptr)
        last_end = max(last_end, rptr + rsize)
        last_virtual_end = max(last_virtual_end, vaddr + max(vsize, rsize))
    if last_end != len(data):
        sys.exit('pad_image: %s has %d bytes behind its last section' % (src, len(data) - last_end))
    print('setup image: %d bytes before padding, limit %d (%d bytes free)'
          % (len(data), limit, limit - len(data)))
    if len(data) > limit:
        sys.exit('pad_image: the setup image is %d bytes, more than the %d bytes before the licence'
                 % (len(data), limit))
    pad = limit - len(data)
    if pad:
        if pad % file_alignment:
            sys.exit('pad_image: %d bytes of padding are not a multiple of %d' % (pad, file_alignment))
        entry = table + 40 * sections
        if entry + 40 > first_raw:
            sys.exit('pad_image: no room for another section header')
        vaddr = align(last_virtual_end, section_alignment)
        struct.pack_into('<8sIIIIIIHHI', data, entry, b'.zpad', pad, vaddr, pad, len(data),
                         0, 0, 0, 0, 0x40000040)  # initialised data, read
        struct.pack_into('<H', data, file_header + 2, sections + 1)
        size_of_init, = struct.unpack_from('<I', data, optional + 8)
        struct.pack_into('<I', data, optional + 8, size_of_init + pad)
        struct.pack_into('<I', data, optional + 56, align(vaddr + pad, section_alignment))
        data += bytes(pad)
    struct.pack_into('<I', data, file_header + 4, 0)  # link time stamp
    struct.pack_into('<I', data, optional + 64, 0)    # checksum
    open(dst, 'wb').write(data)


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]))
