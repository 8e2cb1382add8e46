#!/usr/bin/python3
"""The kept replies' bounds in the real window, asked as a hostile page would ask them.

Runs one case:  window_reply_bounds.py CASE --program build/tovalin-webdriver --driver /usr/bin/WebKitWebDriver
under a running X server (xvfb-run), and prints a last line "N passed, M failed".

A script in the page can learn the names of large replies: the bridge hands each reply to
Promise.prototype.then, which the page may replace. With them it asks for pieces far beyond what
it has read, for the same piece twice at once, and for more large lists than the program keeps.
"""
import os
import sqlite3
import sys
import time

from harness import Window, run_case
from processes import processes_in_group

NOT_KEPT = "La réponse du programme n’est plus disponible. Réessayez."
# What the bridge's own reading makes of a piece handed to it as if it were a reply.
UNREADABLE = "Réponse du programme illisible."
MIB = 2**20
# Sparse pictures, read from no disk: 25 of 8 MB make a list of about 267 MB.
PICTURES = 25
PICTURE_BYTES = 8_000_000

# Catches the names of large replies and the pieces the page is given. While __hold is set, a
# reply caught is kept from the bridge, which then never reads it, as a page that stopped.
CATCH = """
if (!window.__caught) {
  window.__caught = [];
  window.__pieces = [];
  window.__hold = true;
  const then = Promise.prototype.then;
  Promise.prototype.then = function (resolved, rejected) {
    return then.call(this, (value) => {
      if (value !== null && typeof value === 'object' && typeof value.pieces === 'string' && window.__hold) {
        window.__caught.push(value.pieces);
        return new Promise(() => {});
      }
      if (value !== null && typeof value === 'object' && Array.isArray(value.runs))
        window.__pieces.push({ runs: value.runs.length, last: value.last });
      return typeof resolved === 'function' ? resolved(value) : value;
    }, rejected);
  };
}
"""

# Sends the asks; each outcome lands in window.__outcomes[key] once settled.
ASK = """
const [key, id, index] = arguments;
window.__outcomes = window.__outcomes || {};
window.__TOVALIN_INTERNALS__.invoke('.reply', { id, index })
  .then(() => { window.__outcomes[key] = 'given'; }, (e) => { window.__outcomes[key] = String(e); });
"""


def program_pid(window, program):
    path = os.path.realpath(program)
    for pid in processes_in_group(window.group):
        try:
            if os.path.realpath(f"/proc/{pid}/exe") == path:
                return pid
        except OSError:
            pass
    raise AssertionError("the program's process is not found")


def status_kib(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    raise AssertionError(f"no {key} for {pid}")


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat", "rb") as f:
        fields = f.read().rsplit(b")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime


def wait_idle(pid, quiet_seconds=1.0, seconds=60):
    """Waits until the process has used no processor time for quiet_seconds."""
    deadline = time.monotonic() + seconds
    last, since = cpu_ticks(pid), time.monotonic()
    while time.monotonic() < deadline:
        time.sleep(0.1)
        now = cpu_ticks(pid)
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= quiet_seconds:
            return
    raise AssertionError("the program never went idle")


def make_store(folders):
    """Category 1 holds the products whose pictures make a list of about 267 MB; category 2, two of
    them, a list of about 21 MB, still large enough to be read in pieces."""
    images = os.path.join(folders.data_dir, "images")
    os.makedirs(images, exist_ok=True)
    with sqlite3.connect(os.path.join(folders.data_dir, "stock.db")) as db:
        db.execute("INSERT INTO categories (id, code, name) VALUES (1, 'PHO', 'Photos'), (2, 'PAP', 'Papeterie')")
        for product in range(1, PICTURES + 3):
            category = 1 if product <= PICTURES else 2
            path = os.path.join(images, f"product_{product}.png")
            with open(path, "wb") as f:
                f.truncate(PICTURE_BYTES)
            db.execute("INSERT INTO products (id, code, name, category_id, unit) VALUES (?, ?, ?, ?, 'pièce')",
                       (product, f"P{product}", f"Photo n° {product}", category))
            db.execute("INSERT INTO product_images (product_id, file_path, is_primary, sort_order) VALUES (?, ?, 1, 0)",
                       (product, path))


def hostile_asks(args, folders, check):
    """Four lists of 267 MB asked and caught, each asked for its piece 2^40: the program writes none
    of them ahead of the page (its peak memory grows by a fraction of one list, where holding them
    would take more than 1 GB); the same unwritten piece asked twice at once is given once and
    refused once, never empty; a fifth list pushes the oldest out, whose far ask is then told so;
    and the window reads lists as before."""
    window = Window(args, folders)
    try:
        make_store(folders)
        pid = program_pid(window, args.program)
        window.script(CATCH)
        with open(f"/proc/{pid}/clear_refs", "w") as f:
            f.write("5")  # the peak from now on
        before = status_kib(pid, "VmHWM")

        for _ in range(4):
            window.script("window.__TOVALIN_INTERNALS__.invoke('products_list', { categoryId: 1 });")
        window.wait_until(lambda: window.script("return window.__caught.length") == 4, 120)
        names = window.script("return window.__caught")
        for i, name in enumerate(names):
            window.script(ASK, f"far {i}", name, 2**40)
        # The newest list, read up to piece 11; then its piece 30, not written yet, asked twice at once.
        window.script("""
            const [id] = arguments;
            for (let index = 0; index < 12; index++) window.__TOVALIN_INTERNALS__.invoke('.reply', { id, index });
        """, names[3])
        window.script(ASK, "twice a", names[3], 30)
        window.script(ASK, "twice b", names[3], 30)
        window.wait_until(lambda: window.script(
            "return window.__outcomes['twice a'] !== undefined && window.__outcomes['twice b'] !== undefined"), 60)
        wait_idle(pid)
        grown = (status_kib(pid, "VmHWM") - before) / 1024
        print(f"peak memory grown by {grown:.0f} MiB for 4 lists of about 267 MB")
        check.true(f"no list written ahead of the page (peak grown by {grown:.0f} MiB)", grown < 300)
        outcomes = window.script("return window.__outcomes")
        check.equal("asks far ahead wait", [outcomes.get(f"far {i}") for i in range(4)], [None] * 4)
        check.equal("the same piece twice at once: given once, refused once",
                    sorted([outcomes["twice a"], outcomes["twice b"]]), sorted([UNREADABLE, NOT_KEPT]))
        pieces = window.script("return window.__pieces")
        check.equal("pieces given: the twelve read and piece 30", len(pieces), 13)
        check.equal("no piece given empty", [p for p in pieces if p["runs"] == 0], [])

        # A fifth large list: the oldest goes, and its far ask is told so.
        window.script("window.__hold = false;")
        listed = window.async_script("""
            const done = arguments[0];
            window.__TOVALIN_INTERNALS__.invoke('products_list', { categoryId: 2 })
              .then((list) => done(list.map((p) => [p.product.code, p.image_data_url.length])), (e) => done(String(e)));
        """)
        url = len("data:image/png;base64,") + (PICTURE_BYTES + 2) // 3 * 4
        check.equal("a list read whole meanwhile", sorted(listed),
                    [[f"P{p}", url] for p in (PICTURES + 1, PICTURES + 2)])
        window.wait_until(lambda: window.script("return window.__outcomes['far 0'] !== undefined"), 60)
        check.equal("the oldest list dropped, its far ask told so", window.script("return window.__outcomes['far 0']"),
                    NOT_KEPT)
        check.equal("the window answers on", window.invoke("is_first_run"), {"ok": True})
    finally:
        window.close()


if __name__ == "__main__":
    sys.exit(run_case({"hostile_asks": hostile_asks}))
