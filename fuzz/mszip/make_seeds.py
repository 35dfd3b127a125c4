#!/usr/bin/env python3
"""Writes the seed corpus of mszip_fuzz (see the input layout there) with
zlib as the DEFLATE compressor: stored, fixed and dynamic blocks, chained
frames, a match into the history. Run from this folder: ./make_seeds.py"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
TEXT = (b"The quick brown fox jumps over the lazy dog. " * 3 +
        b"Pack my box with five dozen liquor jugs; how vexingly quick daft zebras jump!\n") * 12


def deflate(data, level=9, strategy=zlib.Z_DEFAULT_STRATEGY, flush=zlib.Z_FINISH, c=None):
    c = c or zlib.compressobj(level, zlib.DEFLATED, -15, 8, strategy)
    return c.compress(data) + c.flush(flush)


def frame(body, ck=True, room=0):
    return struct.pack("<BHH", 1 if ck else 0, room, len(body)) + body


class Bits:
    """DEFLATE bit order: fields lowest bit first, Huffman codes highest first."""
    def __init__(self):
        self.value, self.n = 0, 0

    def put(self, v, n):
        self.value |= v << self.n
        self.n += n

    def code(self, c, n):
        for i in reversed(range(n)):
            self.put((c >> i) & 1, 1)

    def bytes(self):
        return self.value.to_bytes((self.n + 7) // 8, "little")


def seed(name, flags, history, frames):
    with open(os.path.join(HERE, "seeds", name), "wb") as f:
        f.write(bytes([flags, len(history)]) + history + b"".join(frames))


os.makedirs(os.path.join(HERE, "seeds"), exist_ok=True)
seed("stored", 0, b"", [frame(b"\x01\x03\x00\xfc\xffabc")])
seed("fixed", 0, b"", [frame(deflate(TEXT[:200], strategy=zlib.Z_FIXED))])
seed("dynamic", 0, b"", [frame(deflate(TEXT))])
seed("huffman_only", 0, b"", [frame(deflate(TEXT, strategy=zlib.Z_HUFFMAN_ONLY))])
c = zlib.compressobj(9, zlib.DEFLATED, -15)
first = c.compress(TEXT[:600]) + c.flush(zlib.Z_SYNC_FLUSH)
second = c.compress(TEXT[600:900]) + c.flush(zlib.Z_FINISH)
# The first frame's room is its 600 bytes, as 32768 is for a full frame.
seed("chained", 0, b"", [frame(first, room=600), frame(second)])
# History "history!" repeated; a fixed block: literal 'x', then a match of 5
# at distance 5 (length code 259, distance code 4 with one extra bit 0),
# which reaches back into the history, and the end of block.
b = Bits()
b.put(1, 1)
b.put(1, 2)
b.code(0x30 + ord("x"), 8)
b.code(259 - 256, 7)
b.code(4, 5)
b.put(0, 1)
b.code(0, 7)
seed("history", 0, b"history!", [frame(b.bytes())])
seed("small_maximum", 0x85, b"ab", [frame(deflate(TEXT))])
