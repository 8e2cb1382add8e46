#!/usr/bin/python3
"""The release program as the desktop sees it, under a running X server (xvfb-run).

Two starts on one data folder each open their own window, titled "Tovalin", 1280 x 800, no
smaller than 900 x 600, with a 32 x 32 icon; closing a window as the window manager does
(WM_DELETE_WINDOW) ends its process with exit code 0.

window_close.py PROGRAM; prints a last line "N passed, M failed".
"""
import os
import subprocess
import sys
import tempfile

from Xlib import X, Xatom, display, protocol

from processes import remove_folder, stop
from waiting import wait_until


def windows_titled(d, title):
    found = []
    pending = [d.screen().root]
    while pending:
        window = pending.pop()
        try:
            name = window.get_full_property(d.intern_atom("_NET_WM_NAME"), d.intern_atom("UTF8_STRING"))
            if name is not None and name.value.decode() == title and window.get_attributes().map_state == X.IsViewable:
                found.append(window)
            pending.extend(window.query_tree().children)
        except Exception:  # a window that went away meanwhile
            continue
    return found


def main():
    program = sys.argv[1]
    root = tempfile.mkdtemp(prefix="tovalin-close-")
    env = dict(os.environ, HOME=os.path.join(root, "home"), XDG_DATA_HOME=os.path.join(root, "data"),
               XDG_CACHE_HOME=os.path.join(root, "cache"), XDG_CONFIG_HOME=os.path.join(root, "config"))
    os.makedirs(env["HOME"])
    passed = failed = 0

    def check(name, got, expected):
        nonlocal passed, failed
        if got == expected:
            passed += 1
        else:
            failed += 1
            print(f"FAIL {name}: expected {expected!r}, got {got!r}")

    d = display.Display()
    processes = [subprocess.Popen([program], env=env)]
    try:
        check("first window", len(wait_until(lambda: windows_titled(d, "Tovalin"))), 1)
        processes.append(subprocess.Popen([program], env=env))
        windows = wait_until(lambda: len(windows_titled(d, "Tovalin")) == 2 and windows_titled(d, "Tovalin"))
        check("a second start opens a second window", len(windows or []), 2)
        window = windows[0] if windows else windows_titled(d, "Tovalin")[0]

        geometry = window.get_geometry()
        check("inner size", (geometry.width, geometry.height), (1280, 800))
        hints = window.get_wm_normal_hints()
        check("minimum size", (hints.min_width, hints.min_height), (900, 600))
        icon = window.get_full_property(d.intern_atom("_NET_WM_ICON"), Xatom.CARDINAL)
        check("32 x 32 icon", tuple(icon.value[:2]) if icon else None, (32, 32))

        # Close every window as a window manager would, and read each exit code.
        for w in windows_titled(d, "Tovalin"):
            event = protocol.event.ClientMessage(window=w, client_type=d.intern_atom("WM_PROTOCOLS"),
                                                 data=(32, [d.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
            w.send_event(event)
        d.flush()
        for i, process in enumerate(processes):
            try:
                code = process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                code = "still running"
            check(f"exit code of start {i + 1}", code, 0)
    finally:
        for process in processes:
            stop(process)
        remove_folder(root)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
