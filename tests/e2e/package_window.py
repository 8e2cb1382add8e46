#!/usr/bin/python3
"""The program of the Debian package, unpacked with dpkg-deb into a temporary folder, starts from
there on a fresh data folder: it opens its database and draws its first screen, the same screen
as the program of the build tree draws. Nothing is installed on the machine.

package_window.py FOLDER BUILT_PROGRAM ARTIFACTS, where FOLDER holds the package; needs a running
X server (xvfb-run) at least 2580 pixels wide, where the two windows stand side by side; keeps both
screenshots in ARTIFACTS; prints a last line "N passed, M failed".
"""
import glob
import os
import struct
import subprocess
import sys
import tempfile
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


def drawn(shot):
    """A picture of a drawn screen, not of an empty window: many colours."""
    return shot is not None and colours(shot) >= 20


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


def start(program, root):
    """Starts program on a fresh data folder under root."""
    env = dict(os.environ, HOME=os.path.join(root, "home"), XDG_DATA_HOME=os.path.join(root, "data"),
               XDG_CACHE_HOME=os.path.join(root, "cache"), XDG_CONFIG_HOME=os.path.join(root, "config"))
    os.makedirs(env["HOME"])
    return subprocess.Popen([program], env=env)


def new_window(d, known, x):
    """The window titled Tovalin that is not among known, once shown, moved to (x, 0); or None."""
    found = wait_until(lambda: [w for w in windows_titled(d, "Tovalin") if w.id not in known])
    if not found:
        return None
    found[0].configure(x=x, y=0)
    d.sync()
    return found[0]


def first_screens(d, built, packaged, root):
    """Starts both programs, each on a fresh data folder under root, their windows side by side;
    gives their pictures once both have drawn the same screen (many colours, nearly the same, and
    neither changed since the look before), else the last pictures seen, or None for a program
    that showed no window. Each is waited for by what it draws, however slowly the machine draws
    it."""
    processes = []
    try:
        processes.append(start(built, os.path.join(root, "built")))
        first = new_window(d, set(), 0)
        processes.append(start(packaged, os.path.join(root, "packaged")))
        second = new_window(d, {first.id} if first else set(), 1300)
        if not (first and second):
            return (None, None) if not first else (capture(first), None)
        seen = [None, None]

        def same_screen():
            shots = [capture(first), capture(second)]
            steady = all(shot[2] == before[2] if before else False for shot, before in zip(shots, seen))
            seen[:] = shots
            return steady and all(drawn(shot) for shot in shots) and nearly_equal(*shots)
        wait_until(same_screen, 120)
        return tuple(seen)
    finally:
        for process in processes:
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
        reference, packaged = first_screens(d, built, program, root)
        check("the built program draws a screen", drawn(reference))
        check("the packaged program draws a screen", drawn(packaged))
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
