#!/usr/bin/env python3
"""Draws the setup's icon (a sheet of paper with lines of text and a pencil
on a blue tile) and writes it as a Windows .ico file with a 32x32 and a
16x16 image, 16 colours each (the standard VGA palette)."""
import struct
import sys

PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, NAVY, GREY, SILVER, RED, YELLOW, BLUE, WHITE = 0, 4, 8, 7, 9, 11, 12, 15
CLEAR = None  # transparent through the AND mask


def draw(n):
    """Returns n rows of n palette indices (or CLEAR), top row first."""
    s = n / 32.0
    px = [[CLEAR] * n for _ in range(n)]

    def rect(x0, y0, x1, y1, c):
        for y in range(int(y0 * s), int(y1 * s)):
            for x in range(int(x0 * s), int(x1 * s)):
                px[y][x] = c

    rect(1, 1, 31, 31, NAVY)           # the tile
    rect(2, 2, 30, 30, BLUE)
    rect(7, 4, 23, 28, WHITE)          # the sheet
    rect(7, 27, 23, 28, GREY)
    rect(22, 4, 23, 28, GREY)
    for y in (8, 12, 16, 20):          # lines of text
        rect(9, y, 20, y + 2 if n < 32 else y + 1, BLACK)
    for i in range(14):                # the pencil, from lower left to upper right
        x, y = 14 + i, 27 - i
        for d in range(-1, 2):
            xx, yy = int((x + d) * s), int(y * s)
            if 0 <= xx < n and 0 <= yy < n:
                px[yy][xx] = YELLOW if i > 2 else RED
    px[int(27 * s)][int(13 * s)] = BLACK  # its tip
    return px


def image(n):
    px = draw(n)
    header = struct.pack('<IiiHHIIiiII', 40, n, 2 * n, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in PALETTE)
    xor = bytearray()
    mask = bytearray()
    xor_row = ((n * 4 + 31) // 32) * 4
    mask_row = ((n + 31) // 32) * 4
    for row in reversed(px):           # bitmaps are stored bottom-up
        line = bytearray(xor_row)
        bits = bytearray(mask_row)
        for x, c in enumerate(row):
            v = 0 if c is CLEAR else c
            line[x // 2] |= v << (4 if x % 2 == 0 else 0)
            if c is CLEAR:
                bits[x // 8] |= 0x80 >> (x % 8)
        xor += line
        mask += bits
    return header + palette + bytes(xor) + bytes(mask)


def main(path):
    images = [image(32), image(16)]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, data in zip((32, 16), images):
        out += struct.pack('<BBBBHHII', n, n, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    out += b''.join(images)
    with open(path, 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main(sys.argv[1])
