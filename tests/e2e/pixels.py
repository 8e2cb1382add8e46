"""Reading the pixels of the window's screenshots (PNG, 8 bits per channel, RGB or RGBA, not
interlaced: what WebKit's WebDriver writes), so a test can tell what a part of the screen shows.
"""
import struct
import zlib


def decode_png(data, right=None, bottom=None):
    """Gives (width, height, rows), each row a list of (r, g, b) tuples; only the rows above
    `bottom` and the columns left of `right` when given (what lies beyond needs no decoding)."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG picture")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError(f"unsupported PNG: depth {depth}, colour type {colour}, interlace {interlace}")
    step = 3 if colour == 2 else 4
    stride = width * step
    columns = min(width, right if right is not None else width)
    used = columns * step  # each byte depends only on bytes left of it and above it
    raw = zlib.decompress(idat)
    rows, previous = [], bytearray(used)
    for y in range(min(height, bottom if bottom is not None else height)):
        start = y * (stride + 1)
        kind = raw[start]
        line = bytearray(raw[start + 1:start + 1 + used])
        if kind == 1:
            for i in range(step, used):
                line[i] = (line[i] + line[i - step]) & 0xFF
        elif kind == 2:
            line = bytearray((a + b) & 0xFF for a, b in zip(line, previous))
        elif kind == 3:
            for i in range(used):
                left = line[i - step] if i >= step else 0
                line[i] = (line[i] + (left + previous[i]) // 2) & 0xFF
        elif kind == 4:
            for i in range(used):
                left = line[i - step] if i >= step else 0
                up = previous[i]
                corner = previous[i - step] if i >= step else 0
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        rows.append([tuple(line[x * step:x * step + 3]) for x in range(columns)])
        previous = line
    return width, height, rows


def count_in(data, rect, *predicates):
    """For each predicate, the number of pixels inside rect ({x, y, width, height}, in the
    picture's pixels) that match it."""
    left, top = int(rect["x"]), int(rect["y"])
    right, bottom = left + int(rect["width"]), top + int(rect["height"])
    _, _, rows = decode_png(data, right, bottom)
    inside = [pixel for row in rows[top:bottom] for pixel in row[left:right]]
    return [sum(1 for pixel in inside if predicate(pixel)) for predicate in predicates]


def dark(pixel):
    """Text drawn in the screens' normal ink (near black), or its body when antialiased."""
    return max(pixel) < 100


def muted(pixel):
    """Grey ink of a placeholder: lighter than text, darker than the fields' borders."""
    return 110 <= min(pixel) and max(pixel) <= 190
