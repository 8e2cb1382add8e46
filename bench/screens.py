#!/usr/bin/python3
"""Screens at a real store's scale: each screen's time beside the time of its bridge calls alone,
and the memory of a list whose products carry pictures.

Run under a virtual X server (make bench-screens does this after building):
  xvfb-run -a -s "-screen 0 1920x1080x24" /usr/bin/python3 bench/screens.py BUILD_DIR \
      [--rounds 5] [--movements 1000000] [--picture-rounds 2] [--picture-cases NAMES] [--keep DIR]

The store is built by bench/make_store.sh (10,000 products, the movements spread over them at
random with a fixed seed). The program is the test build (BUILD_DIR/tovalin-webdriver-app, driven
by WebKitWebDriver) in the window as users have it: WebKit's compositing off, which the test build
turns on only when TOVALIN_TEST_COMPOSITING is set; here it is not.

Every time is taken in the page with performance.now(): from the click (or the change of address)
until the screen's rows are in the page and two animation frames have been painted since. Beside
it, the same bridge calls that the screen makes, made from the page through the bridge
(window.__TOVALIN_INTERNALS__.invoke, reply parsed included) with nothing drawn. Each round starts
the program afresh and signs in, so the sign-in is the first of the page, and each screen is
entered for the first time; odd rounds time the screen first and its calls right after, even
rounds the other way round, so that neither side always meets a warm cache. The table shows the
medians of the rounds' times and, as the ratio, the median of the rounds' ratios.

On the movements screen each round also times what a user meets next, each beside the floor of
the page doing nothing for as many frames: the longest of the 60 frames that follow the screen's
first row (entered afresh), the filter's first focus, one letter typed in
the filter's search (the median of "a", "r", "t" typed and taken back), and the opening of the entry
form, up to its product list in the page and two frames painted (and up to the page alone: the rest
is painting the window in software).

Each round then times products_list (10,000 products, no pictures) from the page through the
bridge, reply parsed, beside the same call made by BUILD_DIR/tovalin-invoke, a process of its own
(start-up and writing the reply out included): two pairs a round, one in each order.

The picture cases give 1,000 of the products a picture of about 165 KB, then (another store) 40
of them a photo of 4 MB: PNGs of random pixels, which do not compress, as photos do not; then (a
third store) 40 active products a JPEG photo of 4000 x 3000 pixels made by ImageMagick, their update
time set to now so that they head the list, as the products just given a photo do. Each reports
the products_list reply's size, the screens' times (the products screen to its rows painted, then
to every picture in view painted, each decoded and two frames after; again with 50 rows a page),
the program's memory (the UI process: the bridge and the back end) before the products screen, its
peak while the screen loads (VmHWM, reset just before) and once settled, the web process's memory
(PSS) after the screen and after the page of 50, then products_list through the bridge beside
`cat | base64 -w0` over the same picture files, and beside the page making as many bytes of fresh
strings of its own (the least that holding the reply costs the page's process).
--picture-cases names the stores to time (pictures, photos, jpeg-photos).
"""
import argparse
import concurrent.futures
import json
import os
import random
import shutil
import sqlite3
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from harness import Folders, Window  # noqa: E402
from startup import descendants  # noqa: E402

PASSWORD = "bench-secret-42"
PRODUCTS = 10_000
# (label, store folder, pictures, side): side × side RGB pixels of noise, 234 making about 165 KB
# of PNG and 1,155 about 4 MB.
PICTURE_CASES = [("1,000 pictures of 165 KB", "pictures", 1_000, 234), ("40 photos of 4 MB", "photos", 40, 1_155),
                 ("40 JPEG photos of 12 megapixels, heading the list", "jpeg-photos", 40, None)]
# The JPEG photos: 4000 × 3000 pixels, a plasma of colours with noise, as a phone's photo of about
# 4 MB (ImageMagick's own program, not a wrapper that may stand first on PATH).
CONVERT = "/usr/bin/convert"
PHOTO_SIDES = (4000, 3000)
SEED = 20260314

# Resolves with {shown, painted} in ms from `started` once `drawn()` holds: shown when the rows are
# in the page, painted two animation frames later.
WHEN_DRAWN = """
const finish = () => {
  const shown = performance.now() - started;
  requestAnimationFrame(() => requestAnimationFrame(() => done({ shown, painted: performance.now() - started })));
};
if (drawn()) { finish(); return; }
const watcher = new MutationObserver(() => { if (drawn()) { watcher.disconnect(); finish(); } });
watcher.observe(document.body, { childList: true, subtree: true, characterData: true });
"""

HOME_DRAWN = """const drawn = () => document.querySelectorAll('[data-figure]').length === 3 &&
  (document.querySelector('[data-alert]') || document.body.innerText.includes('Aucun produit sous le minimum'));"""
MOVEMENTS_DRAWN = "const drawn = () => document.querySelector('[data-movement]') !== null;"
PRODUCTS_DRAWN = "const drawn = () => document.querySelector('[data-product]') !== null;"

# From the change of address (arguments[0]) or of the page size (arguments[1]) until `drawn()`
# holds and two frames are painted: {painted}; then until every row's picture box in view holds its
# picture (or the no-picture icon), each picture decoded, and two more frames are painted:
# {pictures, visible}. A box below the fold is not waited for.
PICTURES_DRAWN = """
const done = arguments[arguments.length - 1];
const started = performance.now();
const twoFrames = (then) => requestAnimationFrame(() => requestAnimationFrame(then));
const inView = (box) => {
  const r = box.getBoundingClientRect();
  return r.bottom > 0 && r.top < innerHeight && r.right > 0 && r.left < innerWidth;
};
const pictures = (then) => {
  const boxes = Array.from(document.querySelectorAll('[data-product] td:first-child > div')).filter(inView);
  if (!boxes.every((box) => box.querySelector('img, lucide-icon'))) return requestAnimationFrame(() => pictures(then));
  then(boxes.map((box) => box.querySelector('img')).filter((img) => img !== null));
};
const finish = () => twoFrames(() => {
  const painted = performance.now() - started;
  pictures((shown) => Promise.all(shown.map((img) => img.decode().catch(() => null))).then(() => twoFrames(() =>
    done({ painted, pictures: performance.now() - started, visible: shown.length }))));
});
if (arguments[1]) {
  const size = document.querySelector('[data-page-size]');
  size.value = String(arguments[1]);
  size.dispatchEvent(new Event('change'));
} else {
  location.hash = arguments[0];
}
if (drawn()) { finish(); return; }
const watcher = new MutationObserver(() => { if (drawn()) { watcher.disconnect(); finish(); } });
watcher.observe(document.body, { childList: true, subtree: true, characterData: true });
"""
PAGE_OF_50 = "const drawn = () => document.querySelectorAll('[data-product]').length === 50;"

SIGN_IN = """
const done = arguments[arguments.length - 1];
const started = performance.now();
document.querySelector('button[type=submit]').click();
""" + HOME_DRAWN + WHEN_DRAWN

GO = """
const done = arguments[arguments.length - 1];
const started = performance.now();
location.hash = arguments[0];
"""

# The calls, as the screens make them: each entry of `steps` is a list of calls made together;
# the steps follow one another. Resolves with the milliseconds of the whole.
CALLS = """
const done = arguments[arguments.length - 1];
const steps = arguments[0];
const bridge = window.__TOVALIN_INTERNALS__;
const started = performance.now();
(async () => {
  for (const step of steps) await Promise.all(step.map(([cmd, args]) => bridge.invoke(cmd, args)));
})().then(() => done(performance.now() - started), (failure) => done(String(failure)));
"""

LOGIN = ["login", {"payload": {"username": "admin", "password": PASSWORD}}]
HOME_CALLS = [["dashboard_stats", {}], ["dashboard_alerts", {}], ["movements_list", {"productId": None, "limit": 100}]]
SCREENS = [
    # name, address, drawn, calls (steps)
    ("movements", "#/movements", MOVEMENTS_DRAWN,
     [[["movements_list", {"productId": None, "limit": 50}], ["products_list", {"categoryId": None, "activeOnly": False}],
       ["suppliers_list", {}], ["beneficiaries_list", {}]]]),
    ("products", "#/products", PRODUCTS_DRAWN,
     [[["products_list", {"categoryId": None, "activeOnly": False}], ["categories_list", {}]]]),
    ("home again", "#/", HOME_DRAWN, [HOME_CALLS]),
]
# Two frames painted with nothing changed: the floor of every time taken up to two frames.
# The page makes fresh strings of as many bytes as a reply (arguments[0] MiB of them), a string a
# MiB, and reads each: the least that holding the reply costs the page's process.
PAGE_STRINGS = """
const done = arguments[arguments.length - 1];
const started = performance.now();
const made = [];
for (let i = 0; i < arguments[0]; i++) made.push(String.fromCharCode(65 + i % 26).repeat(1 << 20));
let sum = 0;
for (const text of made) sum += text.charCodeAt(text.length - 1);
done(performance.now() - started);
"""
TWO_FRAMES = """
const done = arguments[arguments.length - 1];
const started = performance.now();
requestAnimationFrame(() => requestAnimationFrame(() => done({ painted: performance.now() - started })));
"""

# Enters the movements screen and, from its first row, watches 60 frames: the longest of them,
# and the longest of as many frames of the idle page right after.
FILTER_FRAMES = """
const done = arguments[arguments.length - 1];
location.hash = '#/movements';
const watch = (until, then) => {
  let last = performance.now(), longest = 0, frames = 0;
  const step = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
    frames++;
    if (until(frames)) then(longest, frames); else requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
};
const begin = () => {
  if (!document.querySelector('[data-movement]')) return requestAnimationFrame(begin);
  watch((n) => n >= 60, (longest, frames) =>
    watch((n) => n >= frames, (idle) => done({ painted: longest, idle, frames })));
};
begin();
"""

FIRST_FOCUS = """
const done = arguments[arguments.length - 1];
const select = document.querySelector('[data-filter-product] select');
const started = performance.now();
select.focus();
requestAnimationFrame(() => requestAnimationFrame(() => done({ painted: performance.now() - started })));
"""

# Types each letter of arguments[0] into the filter's search, then takes them back one by one;
# each step timed up to two frames painted.
TYPED_SEARCH = """
const done = arguments[arguments.length - 1];
const word = arguments[0];
const field = document.querySelector('input[name=filterSearch]');
const texts = [];
for (let i = 1; i <= word.length; i++) texts.push(word.slice(0, i));
for (let i = word.length - 1; i >= 0; i--) texts.push(word.slice(0, i));
const times = [];
const next = () => {
  if (texts.length === 0) return done({ painted: times });
  const started = performance.now();
  field.value = texts.shift();
  field.dispatchEvent(new Event('input'));
  requestAnimationFrame(() => requestAnimationFrame(() => { times.push(performance.now() - started); setTimeout(next, 50); }));
};
next();
"""

ENTRY_FORM = """
const done = arguments[arguments.length - 1];
const started = performance.now();
document.querySelector('[data-open-entree]').click();
const drawn = () => { const s = document.querySelector('select[name=entreeProduct]'); return s && s.options.length > 0; };
""" + WHEN_DRAWN

CLOSE_FORMS = """
const cancel = Array.from(document.querySelectorAll('form button[type=button]')).find((b) => b.textContent.trim() === 'Annuler');
if (cancel) cancel.click();
"""

FLOOR = "two frames, nothing drawn"

PRODUCTS_LIST = ["products_list", {"categoryId": None, "activeOnly": False}]
CALL_LABELS = {
    "first sign-in → home": "login, then the three home calls",
    "movements": "movements_list + products_list + suppliers_list + beneficiaries_list",
    "products": "products_list + categories_list",
    "home again": "dashboard_stats + dashboard_alerts + movements_list",
    "movements: longest of the 60 frames after its first row": "longest of 60 idle frames",
    "movements: the filter's first focus": FLOOR,
    "movements: a letter typed in the filter's search": FLOOR,
    "movements: the entry form opens": FLOOR,
    "movements: the entry form in the page, not yet painted": FLOOR,
    "products: pictures in view": "products_list + categories_list",
    "products, 50 a page": "products_list + categories_list (of the screen's entry)",
    "products, 50 a page: pictures in view": "products_list + categories_list (of the screen's entry)",
}
SCREEN_STEPS = [name for name in CALL_LABELS if name.startswith("movements: ")]


# --- the store ------------------------------------------------------------------------------------

def make_store(build, data_dir, movements, products=PRODUCTS):
    started = time.monotonic()
    subprocess.run([os.path.join(HERE, "make_store.sh"), os.path.join(build, "tovalin-invoke"), data_dir,
                    str(movements), str(products)], check=True, env=dict(os.environ, BENCH_PASSWORD=PASSWORD))
    print(f"# store of {products} products and {movements} movements built in {time.monotonic() - started:.0f} s",
          flush=True)


def noise_png(rng, side):
    """A valid PNG of random pixels: its bytes do not compress, as a photo's do not."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + rng.randbytes(side * 3) for _ in range(side))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 1)) + chunk(b"IEND", b""))


def add_pictures(data_dir, pictures, side, products=PRODUCTS):
    """Gives `pictures` of the `products` products, spread over the catalogue, a picture file and
    its row, as the product form's picture command leaves them."""
    rng = random.Random(SEED)
    images = os.path.join(data_dir, "images")
    os.makedirs(images, mode=0o700, exist_ok=True)
    chosen = sorted(rng.sample(range(1, products + 1), pictures))
    sizes = []
    with sqlite3.connect(os.path.join(data_dir, "stock.db")) as db:
        for product in chosen:
            path = os.path.join(images, f"product_{product}.png")
            picture = noise_png(rng, side)
            sizes.append(len(picture))
            with open(path, "wb") as f:
                f.write(picture)
            db.execute("DELETE FROM product_images WHERE product_id = ?", (product,))
            db.execute("INSERT INTO product_images (product_id, file_path, is_primary, sort_order) VALUES (?, ?, 1, 0)",
                       (product, path))
    print(f"# {pictures} pictures of {statistics.mean(sizes) / 1000:.0f} KB on average", flush=True)


def make_photo(path, seed):
    """A JPEG of PHOTO_SIDES pixels: a plasma of colours drawn small, enlarged, with fine noise."""
    width, height = PHOTO_SIDES
    subprocess.run([CONVERT, "-size", f"{width // 5}x{height // 5}", "-seed", str(seed), "plasma:fractal",
                    "-resize", f"{width}x{height}!", "-attenuate", "0.32", "+noise", "Gaussian", "-quality", "90",
                    f"jpeg:{path}"], check=True)


def add_photos(data_dir, photos):
    """Gives `photos` active products, drawn at random, a JPEG photo each, as the product form
    leaves them: their picture file and row, and their update time now, so that they head the
    list as the products just given a photo do."""
    if not os.path.exists(CONVERT):
        raise SystemExit(f"{CONVERT} is needed (Debian package imagemagick)")
    rng = random.Random(SEED)
    chosen = sorted(rng.sample([i for i in range(1, PRODUCTS + 1) if i % 20 != 0], photos))
    images = os.path.join(data_dir, "images")
    os.makedirs(images, mode=0o700, exist_ok=True)
    paths = [os.path.join(images, f"product_{product}.png") for product in chosen]
    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        list(pool.map(make_photo, paths, chosen))
    with sqlite3.connect(os.path.join(data_dir, "stock.db")) as db:
        for product, path in zip(chosen, paths):
            db.execute("DELETE FROM product_images WHERE product_id = ?", (product,))
            db.execute("INSERT INTO product_images (product_id, file_path, is_primary, sort_order) VALUES (?, ?, 1, 0)",
                       (product, path))
            db.execute("UPDATE products SET updated_at = datetime('now') WHERE id = ?", (product,))
    sizes = [os.path.getsize(path) for path in paths]
    print(f"# {photos} JPEG photos of {PHOTO_SIDES[0]}x{PHOTO_SIDES[1]}, {statistics.mean(sizes) / 1e6:.1f} MB on "
          f"average, made in {time.monotonic() - started:.0f} s", flush=True)


def reply_bytes(build, data_dir):
    done = subprocess.run([os.path.join(build, "tovalin-invoke"), "--data-dir", data_dir, "products_list",
                           json.dumps({"categoryId": None, "activeOnly": False})],
                          stdout=subprocess.PIPE, check=True)
    return len(done.stdout.rstrip(b"\n"))


# --- the program ----------------------------------------------------------------------------------

def exe_of(pid):
    try:
        return os.path.realpath(f"/proc/{pid}/exe")
    except OSError:
        return None


def memory(pid):
    """{'pss', 'rss', 'hwm'} in MiB of one process."""
    values = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("Pss", "Rss"):
                values[key.lower()] = int(rest.split()[0]) / 1024
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                values["hwm"] = int(line.split()[1]) / 1024
    return values


class Program:
    """The test build on the store, in the window as users have it, on the sign-in screen."""

    def __init__(self, program, folders):
        args = argparse.Namespace(program=program, driver=driver())
        self.window = Window(args, folders, ready=Window.APP_READY)
        self.window.driver.set_script_timeout(300)
        found = descendants(self.window.service.process.pid)
        self.pid = next(pid for pid in found if exe_of(pid) == os.path.realpath(program))
        self.web_pids = [pid for pid, name in descendants(self.pid).items() if name.startswith("WebKitWebProces")]
        self.window.wait_screen("app-login")

    def sign_in_fields(self):
        self.window.script("""
            for (const [id, value] of [['username', 'admin'], ['password', arguments[0]]]) {
              const field = document.getElementById(id);
              field.value = value;
              field.dispatchEvent(new Event('input'));
            }""", PASSWORD)

    def timed(self, script, *args):
        result = self.window.async_script(script, *args)
        if not isinstance(result, (dict, float, int)):
            raise RuntimeError(f"timing failed: {result}")
        return result

    def settle(self, seconds=0.3):
        time.sleep(seconds)

    def reset_peak(self):
        with open(f"/proc/{self.pid}/clear_refs", "w") as f:
            f.write("5")

    def close(self):
        self.window.close()


def driver():
    for path in ("/usr/bin/WebKitWebDriver", "/usr/libexec/WebKitWebDriver"):
        if os.path.exists(path):
            return path
    raise SystemExit("WebKitWebDriver is needed (Debian package webkit2gtk-driver)")


def folders_on(data_dir):
    folders = Folders()
    folders.env.pop("TOVALIN_TEST_COMPOSITING", None)  # the window as users have it
    folders.env.pop("TOVALIN_TEST_WEBKIT_DIALOGS", None)
    # A fresh page each time: no session kept in the page's storage from the round before.
    shutil.rmtree(os.path.join(data_dir, "webview"), ignore_errors=True)
    os.rmdir(folders.env["XDG_DATA_HOME"])
    os.symlink(os.path.dirname(data_dir), folders.env["XDG_DATA_HOME"])
    return folders


# --- one round --------------------------------------------------------------------------------------

def own_process_ms(build, data_dir, call):
    """The wall time of one call made by tovalin-invoke, a process of its own (start-up and reply
    written out included)."""
    started = time.perf_counter()
    subprocess.run([os.path.join(build, "tovalin-invoke"), "--data-dir", data_dir, call[0], json.dumps(call[1])],
                   stdout=subprocess.DEVNULL, check=True)
    return (time.perf_counter() - started) * 1000


def one_round(program_path, data_dir, screen_first, results, screens=None, build=None):
    """Starts the program, signs in, enters each screen once; adds (screen ms, calls ms) pairs to
    results[name]. Then, with `build`, adds (bridge ms, own process ms) pairs of products_list to
    results["bridge"]: the call from the page beside the same call by tovalin-invoke."""
    folders = folders_on(data_dir)
    program = Program(program_path, folders)
    try:
        def pair(name, screen, calls):
            if screen_first:
                shown = program.timed(*screen)
                program.settle()
                alone = program.timed(CALLS, calls)
            else:
                alone = program.timed(CALLS, calls)
                program.settle()
                shown = program.timed(*screen)
            results.setdefault(name, []).append((shown["painted"], alone))
            program.settle()
            return shown

        def beside_floor(name, script, in_page=None):
            if screen_first:
                shown = program.timed(script)
                floor = program.timed(TWO_FRAMES)
            else:
                floor = program.timed(TWO_FRAMES)
                shown = program.timed(script)
            results.setdefault(name, []).append((shown["painted"], floor["painted"]))
            if in_page:
                results.setdefault(in_page, []).append((shown["shown"], floor["painted"]))
            program.settle()

        program.sign_in_fields()
        pair("first sign-in → home", (SIGN_IN,), [[LOGIN], HOME_CALLS])
        for name, address, drawn, calls in SCREENS:
            if screens and name not in screens:
                continue
            pair(name, (GO + drawn + WHEN_DRAWN, address), calls)
            if name != "movements" or (screens and "movements steps" not in screens):
                continue
            # What a user meets next on the movements screen, entered afresh.
            program.timed(GO + HOME_DRAWN + WHEN_DRAWN, "#/")
            program.settle()
            frames = program.timed(FILTER_FRAMES)
            results.setdefault(SCREEN_STEPS[0], []).append((frames["painted"], frames["idle"]))
            program.settle()
            beside_floor(SCREEN_STEPS[1], FIRST_FOCUS)
            typed = program.timed(TYPED_SEARCH, "art")["painted"]
            floor = program.timed(TWO_FRAMES)["painted"]
            results.setdefault(SCREEN_STEPS[2], []).append((statistics.median(typed), floor))
            results.setdefault("typed letters", []).extend(typed)
            program.settle()
            beside_floor(SCREEN_STEPS[3], ENTRY_FORM, SCREEN_STEPS[4])
            program.window.script(CLOSE_FORMS)
            program.settle()
        if build:
            for first in (screen_first, not screen_first):
                if first:
                    bridge = program.timed(CALLS, [[PRODUCTS_LIST]])
                    alone = own_process_ms(build, data_dir, PRODUCTS_LIST)
                else:
                    alone = own_process_ms(build, data_dir, PRODUCTS_LIST)
                    bridge = program.timed(CALLS, [[PRODUCTS_LIST]])
                results.setdefault("bridge", []).append((bridge, alone))
    finally:
        program.close()
        os.unlink(folders.env["XDG_DATA_HOME"])
        folders.cleanup()


def base64_floor_ms(data_dir):
    """The wall time of `cat` of the store's picture files into `base64 -w0`, written to a file."""
    images = os.path.join(data_dir, "images")
    files = sorted(os.path.join(images, name) for name in os.listdir(images))
    out = os.path.join(os.path.dirname(data_dir), "floor.b64")
    started = time.perf_counter()
    with open(out, "wb") as encoded:
        cat = subprocess.Popen(["cat", *files], stdout=subprocess.PIPE)
        subprocess.run(["base64", "-w0"], stdin=cat.stdout, stdout=encoded, check=True)
        cat.stdout.close()
        cat.wait()
    elapsed = (time.perf_counter() - started) * 1000
    os.unlink(out)
    return elapsed


def picture_round(program_path, data_dir, results, size):
    """The products screen with pictures: the program's memory around it, then the movements
    screen; each beside its calls."""
    folders = folders_on(data_dir)
    program = Program(program_path, folders)
    try:
        program.sign_in_fields()
        program.timed(SIGN_IN)
        program.settle(2)
        before = memory(program.pid)
        web_before = sum(memory(p)["pss"] for p in program.web_pids)
        program.reset_peak()
        shown = program.timed(PRODUCTS_DRAWN + PICTURES_DRAWN, "#/products", 0)
        peak = memory(program.pid)["hwm"]
        web_peak = sum(memory(p)["pss"] for p in program.web_pids)
        program.settle(5)
        settled = memory(program.pid)
        web_settled = sum(memory(p)["pss"] for p in program.web_pids)
        # The page of 50 products: more pictures, of which those in view are drawn.
        page = program.timed(PAGE_OF_50 + PICTURES_DRAWN, None, 50)
        program.settle(5)
        web_page = sum(memory(p)["pss"] for p in program.web_pids)
        results.setdefault("memory", []).append({
            "before": before, "peak": peak, "settled": settled,
            "web": (web_before, web_peak, web_settled, web_page)})
        alone = program.timed(CALLS, SCREENS[1][3])
        results.setdefault("products", []).append((shown["painted"], alone))
        results.setdefault("products: pictures in view", []).append((shown["pictures"], alone))
        results.setdefault("products, 50 a page", []).append((page["painted"], alone))
        results.setdefault("products, 50 a page: pictures in view", []).append((page["pictures"], alone))
        results.setdefault("visible", []).append((shown["visible"], page["visible"]))
        program.settle(2)
        shown = program.timed(GO + MOVEMENTS_DRAWN + WHEN_DRAWN, "#/movements")
        program.settle(2)
        alone = program.timed(CALLS, SCREENS[0][3])
        results.setdefault("movements", []).append((shown["painted"], alone))
        for bridge_first in (True, False):
            program.settle(2)
            if bridge_first:
                bridge = program.timed(CALLS, [[PRODUCTS_LIST]])
                floor = base64_floor_ms(data_dir)
            else:
                floor = base64_floor_ms(data_dir)
                bridge = program.timed(CALLS, [[PRODUCTS_LIST]])
            results.setdefault("floor", []).append((bridge, floor))
        program.settle(2)
        results.setdefault("page strings", []).append(program.timed(PAGE_STRINGS, -(-size // 2**20)))
    finally:
        program.close()
        os.unlink(folders.env["XDG_DATA_HOME"])
        folders.cleanup()


def medians(pairs):
    """The medians of the pairs' two times and of their ratios."""
    return (statistics.median(p[0] for p in pairs), statistics.median(p[1] for p in pairs),
            statistics.median(p[0] / p[1] for p in pairs))


def table(results, names):
    print("| screen | screen ms | its bridge calls alone | calls ms | ratio |")
    print("|---|---|---|---|---|")
    for name in names:
        if results.get(name):
            screen, calls, ratio = medians(results[name])
            print(f"| {name} | {screen:.0f} | {CALL_LABELS[name]} | {calls:.0f} | {ratio:.2f} |")


def bridge_table(results, labels):
    print("| program | products_list through the bridge ms | in a process of its own (tovalin-invoke) ms | ratio |")
    print("|---|---|---|---|")
    for label, program in labels:
        if results[label].get("bridge"):
            bridge, alone, ratio = medians(results[label]["bridge"])
            print(f"| {label or 'the program'}{os.path.basename(program)} | {bridge:.0f} | {alone:.0f} | {ratio:.2f} |")


def picture_report(label, program, picture_results, size):
    print(f"\n{label}{program}:\n")
    table(picture_results, ["products", "products: pictures in view", "products, 50 a page",
                            "products, 50 a page: pictures in view", "movements"])
    visible = picture_results["visible"]
    print(f"\npictures in view: {statistics.median(v[0] for v in visible):.0f} on entering the screen, "
          f"{statistics.median(v[1] for v in visible):.0f} with 50 a page")
    mem = picture_results["memory"]

    def med(f):
        return statistics.median(f(m) for m in mem)
    reply_mib = size / 2**20
    print(f"\nprogram (UI process), MiB, medians of {len(mem)}: before the products screen PSS "
          f"{med(lambda m: m['before']['pss']):.0f} / RSS {med(lambda m: m['before']['rss']):.0f}; "
          f"peak RSS while it loads (VmHWM) {med(lambda m: m['peak']):.0f} "
          f"= {med(lambda m: m['peak']) / reply_mib:.2f} x the reply; settled PSS "
          f"{med(lambda m: m['settled']['pss']):.0f} / RSS {med(lambda m: m['settled']['rss']):.0f}")
    print(f"web process PSS, MiB: before {med(lambda m: m['web'][0]):.0f}, when drawn "
          f"{med(lambda m: m['web'][1]):.0f}, settled {med(lambda m: m['web'][2]):.0f} "
          f"= {med(lambda m: m['web'][2]) / reply_mib:.2f} x the reply, with 50 a page "
          f"{med(lambda m: m['web'][3]):.0f} = {med(lambda m: m['web'][3]) / reply_mib:.2f} x the reply")
    bridge, floor, ratio = medians(picture_results["floor"])
    print(f"products_list through the bridge (reply parsed) {bridge:.0f} ms beside `cat | base64 -w0` over the same "
          f"picture files {floor:.0f} ms: ratio {ratio:.2f} (medians of {len(picture_results['floor'])} pairs)")
    strings = statistics.median(picture_results["page strings"])
    print(f"the page making {size / 2**20:.0f} MiB of fresh strings of its own: {strings:.0f} ms "
          f"(median of {len(picture_results['page strings'])})")



def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--picture-rounds", type=int, default=2)
    parser.add_argument("--movements", type=int, default=1_000_000)
    parser.add_argument("--keep", help="folder where the store is built once and kept for later runs")
    parser.add_argument("--only", help="the screen pairs to time, comma-separated, \"movements steps\" for what follows the "
                        "movements screen (default: all)")
    parser.add_argument("--picture-cases", help="the picture stores to time, comma-separated, of: "
                        + ", ".join(c[1] for c in PICTURE_CASES) + " (default: all)")
    parser.add_argument("--program", help="the program to time (default: BUILD/tovalin-webdriver-app)")
    parser.add_argument("--compare", help="another build of the program, timed in alternation with it")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    variants = [("", os.path.abspath(args.program or os.path.join(build, "tovalin-webdriver-app")))]
    if args.compare:
        variants = [("now: ", variants[0][1]), ("compared: ", os.path.abspath(args.compare))]
    root = os.path.abspath(args.keep) if args.keep else tempfile.mkdtemp(prefix="tovalin-screens-")
    plain = os.path.join(root, "plain", "org.tovalin.stock")
    pictures = os.path.join(root, "pictures", "org.tovalin.stock")
    try:
        if not os.path.exists(os.path.join(plain, "stock.db")):
            shutil.rmtree(os.path.dirname(plain), ignore_errors=True)
            make_store(build, plain, args.movements)
        results = {label: {} for label, _ in variants}
        screens = set(args.only.split(",")) if args.only else None
        for number in range(args.rounds):
            for label, program in variants:
                one_round(program, plain, number % 2 == 0, results[label], screens, build)
                last = {k: f"{v[-1][0]:.0f}/{v[-1][1]:.0f}" for k, v in results[label].items() if k != "typed letters"}
                print(f"round {number + 1}, {label}" + ", ".join(f"{k} {v} ms" for k, v in last.items()), flush=True)
        for label, program in variants:
            print(f"\n{label}{program}: {PRODUCTS} products, {args.movements} movements; screen time to rows in the "
                  f"page and two frames painted, beside its calls alone (medians of {args.rounds} rounds):\n")
            table(results[label], ["movements", "first sign-in → home", "products", "home again"] + SCREEN_STEPS)
            letters = results[label].get("typed letters")
            if letters:
                print(f"\nletters typed in the filter's search, {len(letters)} in all: median {statistics.median(letters):.0f} ms, "
                      f"longest {max(letters):.0f} ms (up to two frames painted)")
        print(f"\nproducts_list at {PRODUCTS} products without pictures ({reply_bytes(build, plain) / 1e6:.1f} MB reply): "
              f"from the page through the bridge (reply parsed) beside tovalin-invoke, start-up included; two pairs "
              f"a round, in both orders; medians of {2 * args.rounds} pairs and of their ratios:\n")
        bridge_table(results, variants)

        cases = [c for c in PICTURE_CASES if not args.picture_cases or c[1] in args.picture_cases.split(",")]
        for case, folder, count, side in cases if args.picture_rounds > 0 else []:
            pictures = os.path.join(root, folder, "org.tovalin.stock")
            if not os.path.exists(os.path.join(pictures, "stock.db")):
                shutil.rmtree(os.path.dirname(pictures), ignore_errors=True)
                os.makedirs(pictures)
                shutil.copy(os.path.join(plain, "stock.db"), os.path.join(pictures, "stock.db"))
                if side:
                    add_pictures(pictures, count, side)
                else:
                    add_photos(pictures, count)
            size = reply_bytes(build, pictures)
            print(f"\n{case}: products_list replies {size / 1e6:.0f} MB ({size / 2**20:.0f} MiB)", flush=True)
            all_pictures = {label: {} for label, _ in variants}
            for number in range(args.picture_rounds):
                for label, program in variants:
                    picture_results = all_pictures[label]
                    picture_round(program, pictures, picture_results, size)
                    m = picture_results["memory"][-1]
                    floors = " ".join(f"{b:.0f}/{f:.0f}" for b, f in picture_results["floor"][-2:])
                    print(f"picture round {number + 1}, {label}products {picture_results['products'][-1][0]:.0f} ms, "
                          f"movements {picture_results['movements'][-1][0]:.0f} ms; products_list/base64 {floors} ms; "
                          f"page strings {picture_results['page strings'][-1]:.0f} ms; program RSS before "
                          f"{m['before']['rss']:.0f} MiB, peak {m['peak']:.0f} MiB, settled "
                          f"{m['settled']['rss']:.0f} MiB", flush=True)
            for label, program in variants:
                picture_report(f"{case}, {label}", program, all_pictures[label], size)
    finally:
        if not args.keep:
            shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
