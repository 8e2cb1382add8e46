"""Pictures of the X server's screen, written as PNG files without an imaging library."""
import struct
import zlib

from Xlib import X


def grab(window, width=None, height=None):
    """(width, height, 32-bit BGRX pixels) of what the window shows."""
    if width is None or height is None:
        geometry = window.get_geometry()
        width, height = geometry.width, geometry.height
    return width, height, window.get_image(0, 0, width, height, X.ZPixmap, 0xFFFFFFFF).data


def write_png(path, width, height, bgrx):
    """Writes 32-bit BGRX pixels as an RGB PNG."""
    rows = bytearray()
    stride = width * 4
    for y in range(height):
        row = bgrx[y * stride:(y + 1) * stride]
        rgb = bytearray(width * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = row[2::4], row[1::4], row[0::4]
        rows += b"\0" + rgb

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b""))
