#!/usr/bin/env python3
"""Draws the application's icon at the sizes the package and the window need.

Writes src/shell/icons/{32x32,128x128,128x128@2x}.png and 32x32.rgba (the window icon as raw
8-bit RGBA rows, top to bottom). The files are committed; run this again only to change the icon.
"""
import struct
import zlib
from pathlib import Path

OUT = Path(__file__).resolve().parent.parent / "src" / "shell" / "icons"
BLUE = (37, 99, 235)
AMBER = (245, 158, 11)
WHITE = (255, 255, 255)


def pixel(x, y, size):
    """The colour at (x, y) of a size x size icon: a rounded blue tile holding a stack of boxes."""
    u, v = (x + 0.5) / size, (y + 0.5) / size
    r = 0.18
    cx, cy = min(max(u, r), 1 - r), min(max(v, r), 1 - r)
    if (u - cx) ** 2 + (v - cy) ** 2 > r * r:
        return (0, 0, 0, 0)
    boxes = [(0.22, 0.52, 0.48, 0.78), (0.52, 0.52, 0.78, 0.78), (0.37, 0.24, 0.63, 0.50)]
    for left, top, right, bottom in boxes:
        if left <= u <= right and top <= v <= bottom:
            edge = min(u - left, right - u, v - top, bottom - v)
            return (*(AMBER if edge > 0.03 else WHITE), 255)
    return (*BLUE, 255)


def rgba(size):
    return bytes(c for y in range(size) for x in range(size) for c in pixel(x, y, size))


def png(size):
    raw = rgba(size)
    rows = b"".join(b"\0" + raw[y * size * 4:(y + 1) * size * 4] for y in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    for name, size in (("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256)):
        (OUT / name).write_bytes(png(size))
    (OUT / "32x32.rgba").write_bytes(rgba(32))


if __name__ == "__main__":
    main()
