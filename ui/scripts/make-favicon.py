#!/usr/bin/env python3
"""Writes public/favicon.ico: a blue rounded square holding a white crate, at 48, 32 and 16 px.

Each image is a 32-bit BGRA bitmap with its transparency mask, the form every icon reader takes.
Run it again only to change the icon; the result is committed.
"""
import struct
import sys
from pathlib import Path

BLUE = (0xEB, 0x63, 0x25, 0xFF)   # BGRA of #2563eb
WHITE = (0xFF, 0xFF, 0xFF, 0xFF)
CLEAR = (0, 0, 0, 0)


def pixel(size, x, y):
    radius = size * 0.22
    # Outside the rounded corners: transparent.
    cx = min(max(x + 0.5, radius), size - radius)
    cy = min(max(y + 0.5, radius), size - radius)
    if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 > radius ** 2:
        return CLEAR
    # A white crate: an outlined square with a lid line.
    lo, hi = size * 0.28, size * 0.72
    line = max(1.0, size / 16)
    inside = lo <= x < hi and lo <= y < hi
    border = inside and (x < lo + line or x >= hi - line or y < lo + line or y >= hi - line)
    lid = inside and lo + size * 0.14 <= y < lo + size * 0.14 + line
    return WHITE if border or lid else BLUE


def bitmap(size):
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = bytearray()
    for y in reversed(range(size)):  # bitmaps run bottom-up
        for x in range(size):
            rows += bytes(pixel(size, x, y))
    mask_row = ((size + 31) // 32) * 4
    mask = bytearray()
    for y in reversed(range(size)):
        bits = bytearray(mask_row)
        for x in range(size):
            if pixel(size, x, y)[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(rows) + bytes(mask)


def main():
    sizes = (48, 32, 16)
    images = [bitmap(s) for s in sizes]
    out = struct.pack('<HHH', 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size, data in zip(sizes, images):
        out += struct.pack('<BBBBHHII', size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b''.join(images)
    target = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent.parent / 'public' / 'favicon.ico')
    target.write_bytes(out)


if __name__ == '__main__':
    main()
