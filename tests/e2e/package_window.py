#!/usr/bin/python3
"""The program of the Debian package, unpacked with dpkg-deb into a temporary folder, starts from
there on a fresh data folder: it opens its database and draws its first screen, the same screen
as the program of the build tree draws. Nothing is installed on the machine.

package_window.py FOLDER BUILT_PROGRAM ARTIFACTS, where FOLDER holds the package; needs a running X server (xvfb-run); keeps both
screenshots in ARTIFACTS; prints a last line "N passed, M failed".
"""
import glob
import os
import struct
import subprocess
import sys
import tempfile
import time
import zlib

from Xlib import X, display

from processes import remove_folder, stop
from waiting import wait_until
from window_close import windows_titled


def capture(window):
    """The window's pixels as (width, height, BGRX bytes)."""
    geometry = window.get_geometry()
    image = window.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xFFFFFFFF)
    return geometry.width, geometry.height, image.data


def colours(shot):
    width, height, data = shot
    return len({data[i:i + 3] for i in range(0, width * height * 4, 4 * 7)})


def nearly_equal(a, b):
    """Two pictures of one size that differ in fewer than 0.5 % of their pixels: a text caret may
    blink in one and not in the other."""
    if a is None or b is None or a[:2] != b[:2]:
        return False
    pixels = a[0] * a[1]
    differing = sum(a[2][i:i + 3] != b[2][i:i + 3] for i in range(0, pixels * 4, 4))
    return differing < pixels // 200


def write_png(path, shot):
    width, height, data = shot
    rows = b"".join(b"\0" + bytes(data[(y * width + x) * 4 + c] for x in range(width) for c in (2, 1, 0))
                    for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                  + chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


def first_screen(d, program, root, like=None):
    """Starts program on a fresh data folder under root; gives its window's picture once drawn, or
    None: once it nearly matches the picture `like` when one is given (the last picture seen if it
    never does), else once settled (many colours, nearly unchanged for a second)."""
    env = dict(os.environ, HOME=os.path.join(root, "home"), XDG_DATA_HOME=os.path.join(root, "data"),
               XDG_CACHE_HOME=os.path.join(root, "cache"), XDG_CONFIG_HOME=os.path.join(root, "config"))
    os.makedirs(env["HOME"])
    process = subprocess.Popen([program], env=env)
    try:
        windows = wait_until(lambda: windows_titled(d, "Tovalin"))
        if not windows:
            return None
        if like:
            seen = []

            def drawn_alike():
                seen[:] = [capture(windows[0])]
                return nearly_equal(seen[0], like)
            wait_until(drawn_alike, 120)
            return seen[0] if seen and colours(seen[0]) >= 20 else None
        previous = None
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            shot = capture(windows[0])
            if colours(shot) >= 20 and nearly_equal(shot, previous):
                return shot
            previous = shot
            time.sleep(1)
        return None
    finally:
        stop(process)


def main():
    folder, built, artifacts = sys.argv[1:4]
    deb, = glob.glob(os.path.join(folder, "tovalin_*.deb"))
    os.makedirs(artifacts, exist_ok=True)
    root = tempfile.mkdtemp(prefix="tovalin-package-")
    passed = failed = 0

    def check(name, ok, detail=""):
        nonlocal passed, failed
        if ok:
            passed += 1
        else:
            failed += 1
            print(f"FAIL {name} {detail}")

    d = display.Display()
    try:
        unpacked = os.path.join(root, "unpacked")
        subprocess.run(["dpkg-deb", "-x", deb, unpacked], check=True)
        program = os.path.join(unpacked, "usr", "bin", "tovalin")
        # The built program's screen first: the packaged one's is then waited for until it is the
        # same, however slowly the machine draws it.
        reference = first_screen(d, built, os.path.join(root, "built"))
        check("the built program draws a screen", reference is not None)
        packaged = first_screen(d, program, os.path.join(root, "packaged"), like=reference)
        check("the packaged program draws a screen", packaged is not None)
        database = os.path.join(root, "packaged", "data", "org.tovalin.stock", "stock.db")
        check("the packaged program opens its database", os.path.getsize(database) > 0 if os.path.exists(database) else False)
        if packaged and reference:
            write_png(os.path.join(artifacts, "packaged-first-screen.png"), packaged)
            write_png(os.path.join(artifacts, "built-first-screen.png"), reference)
            check("the same first screen as the built program", nearly_equal(packaged, reference))
    finally:
        remove_folder(root)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
