#!/usr/bin/python3
"""A long day of use in the real window: each action looped alone, then all of them in turn, with
the memory of the program's three processes and the time of each screen change.

Run under a virtual X server (make bench-soak does this after building):
  xvfb-run -a -s "-screen 0 1920x1080x24" /usr/bin/python3 bench/soak.py BUILD_DIR \
      [--before PROGRAM] [--generations] [--webkit-memory] [--loops 300] [--mix 1000] [--idle 300]
      [--short] [--keep DIR] [--only a,b] [--samples FILE]
  /usr/bin/python3 bench/soak.py --report FILE...   # the report again, from earlier samples

The store is built by bench/make_store.sh: 2,000 products, 100,000 movements spread over them at
random (fixed seed), and 200 of the products, spread over the catalogue, carry a picture of about
165 KB (random pixels, which do not compress, as photos do not). Each run of the program starts
on the same store: the database is put back as built before every start. The program is the test
build (BUILD_DIR/tovalin-webdriver-app, driven by WebKitWebDriver) in the window as users have it
(WebKit's compositing off); --before names another build of it (the build before), which then runs
every action alone too, in alternation with it, so that both meet the same machine load.

The actions, each a trip that starts and ends on the same screen (the page is driven as a user
drives it: the screens' links and buttons clicked, fields typed into; every wait is for something
that only the screen waited for shows, drawn, and then two frames painted):

  product form      products list -> a product of the page's rows, its form filled in -> "← Retour
                    aux produits" -> the list drawn again
  entry Annuler     movements: "Nouvelle entrée" -> the form shown with its products -> "Annuler"
                    -> the form hidden
  entry save        movements: "Nouvelle entrée", a product searched and chosen, a quantity,
                    "Enregistrer" -> the form closed and the new movement at the head of the table
  exit save         the same with "Nouvelle sortie", a reason, and the product holding stock enough
  home              reports -> "Tableau" -> the home screen's figures and alerts -> "Rapports"
  movements filter  home -> "Mouvements" -> the table -> a product searched and chosen in the
                    filter -> its movements alone -> "Tableau"
  products search   home -> "Produits" -> the rows -> a search typed -> the rows found -> "Tableau"
  export            reports: "Exporter…" (movements, CSV) -> the save dialog answered -> the
                    toast that names the file written

Each action is first looped alone (--loops times, on a program started for it), then the day's
mix runs every action in turn (--mix times, on one program), and the program is left idle
(--idle seconds). After every loop the memory of the program (the UI process: the bridge and the
back end), of the WebKit web process (the page) and of the WebKit network process is read from
/proc: PSS (each shared page divided among the processes that map it) and anonymous memory (the
memory of its own that a process has written: the heaps). The collector of the page's scripts
runs when its own heap has grown enough, and the elements and lists behind its garbage are native
memory it does not count: an action that makes little script garbage leaves tens of MiB waiting
for a collection that comes late (at a few hundred loops, or once WebKit's memory-pressure limit
is passed), and all of it goes then. So at the end of each tenth of an action's loops the bench
also reads what the action has left behind: it runs a script that makes a few hundred MiB of
short-lived objects, which makes the collector collect, and takes the lowest reading of the
seconds after, again until that falls by less than 1 MiB. The growth per 100 loops is the line
through the lowest of those settled readings in each third of the loops, leaving out the first
(screens entered for the first time, code compiled); the table also gives the highest reading
between them. The mix runs as a day does, nothing forced; its growth is the line through the
lowest reading of each tenth of its loops, and its memory is settled once more after the idle
spell. A screen change's time runs from the click to the screen waited for drawn and two frames
painted; its trend is the slope of the line fitted to all of them, in ms per 100 loops.

Targets: every action grows the web process by at most 2 MiB per 100 loops; the mix ends within
1.5 x of the web process's memory after its first 50 loops; the program and the network process
stay flat; screen-change times show no upward trend.
"""
import argparse
import json
import os
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from screens import HOME_DRAWN, SIGN_IN, Program, add_pictures, folders_on, make_store  # noqa: E402
from startup import descendants, rollup_kib  # noqa: E402

PRODUCTS = 2_000
MOVEMENTS = 100_000
PICTURES = 200
PICTURE_SIDE = 234  # about 165 KB of PNG
GROWTH_TARGET_MIB = 2.0
MIX_TARGET_RATIO = 1.5
MIX_REFERENCE_LOOP = 50
SETTLED_MIB = 1.0

# What every action's script begins with: waits by frames, with a deadline, and the screen's link.
PRELUDE = HOME_DRAWN.replace("const drawn = () =>", "const drawnHome = () =>") + """
const done = arguments[arguments.length - 1];
const q = (selector) => document.querySelector(selector);
const all = (selector) => Array.from(document.querySelectorAll(selector));
const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
// Waits poll every frame, so they read without making garbage of their own: checkVisibility
// gives a boolean where getClientRects makes a list, and the toast's text is read, not the page's.
const shown = (element) => !!element && element.checkVisibility();
async function until(test, what, seconds = 120) {
  const deadline = performance.now() + seconds * 1000;
  for (;;) {
    const value = test();
    if (value) return value;
    if (performance.now() > deadline) throw new Error('not reached: ' + what);
    await frame();
  }
}
// Milliseconds from `started` to the screen waited for drawn and two frames painted.
async function drawn(started, test, what) {
  await until(test, what);
  await frame();
  await frame();
  return performance.now() - started;
}
async function go(address, test, what) {
  const started = performance.now();
  q(`app-dashboard nav a[href="#${address}"]`).click();
  return drawn(started, test, what);
}
function type(field, text) {
  field.value = text;
  field.dispatchEvent(new Event('input'));
}
function choose(select, value) {
  select.value = String(value);
  select.dispatchEvent(new Event('change'));
}
const button = (scope, text) => Array.from(scope.querySelectorAll('button')).find((b) => b.textContent.trim() === text);
const onHome = () => drawnHome();
const onReports = () => q('[data-section=exports]');
const onMovements = () => q('[data-movement]');
const onProducts = () => q('[data-product]');
const code = (id) => 'P' + String(id).padStart(5, '0');
const run = (body) => body().then((ms) => done({ ms }), (failure) => done({ failure: String(failure) }));
"""

ACTIONS = {}


def action(name, base):
    """Registers an action's script: it starts and ends on the screen `base`."""
    def register(script):
        ACTIONS[name] = (base, PRELUDE + script)
        return script
    return register


PRODUCT_FORM = action("product form", "/products")("""
const rows = all('[data-product]');
const row = rows[arguments[0] % rows.length];
const wanted = row.querySelector('.font-mono').textContent.trim();
run(async () => {
  const started = performance.now();
  row.querySelector('a[href^="#/products/"]').click();
  const ms = await drawn(started, () => {
    const field = q('app-product-form input[name=code]');
    const save = q('app-product-form [data-submit]');
    return field && field.value === wanted && save && !save.disabled;
  }, 'the product form filled in');
  q('app-product-form a[href="#/products"]').click();
  await until(onProducts, 'the products list');
  return ms;
});
""")

ENTRY_CANCEL = action("entry Annuler", "/movements")("""
run(async () => {
  const started = performance.now();
  q('[data-open-entree]').click();
  const ms = await drawn(started, () => {
    const picker = q('[data-entree-form] select[name=entreeProduct]');
    return shown(q('[data-entree-form]')) && picker && picker.length > 0;
  }, 'the entry form shown');
  button(q('[data-entree-form]'), 'Annuler').click();
  await until(() => !shown(q('[data-entree-form]')), 'the entry form hidden');
  return ms;
});
""")

# A movement saved through its form: the product searched by its code and chosen, the fields
# typed; done once the form has closed and the table shows the new movement at its head.
SAVE = """
const [loop, kind, product, fields] = arguments;
const form = () => q(`[data-${kind}-form]`);
const head = () => { const row = q('[data-movement]'); return row && row.dataset.id; };
run(async () => {
  const before = head();
  q(`[data-open-${kind}]`).click();
  await until(() => shown(form()) && form().querySelector(`select[name=${kind}Product]`), 'the form shown');
  type(form().querySelector(`input[name=${kind}Search]`), code(product));
  const picker = form().querySelector(`select[name=${kind}Product]`);
  await until(() => Array.from(picker.options).some((o) => o.value === String(product)), 'the product found');
  choose(picker, product);
  for (const [name, value] of Object.entries(fields)) type(form().querySelector(`input[name=${name}]`), value);
  const started = performance.now();
  q(`[data-save-${kind}]`).click();
  return drawn(started, () => !shown(form()) && head() !== before && onMovements(), 'the movement saved');
});
"""
action("entry save", "/movements")(SAVE)
action("exit save", "/movements")(SAVE)

HOME = action("home", "/reports")("""
run(async () => {
  const ms = await go('/', onHome, 'the home screen');
  await go('/reports', onReports, 'the reports screen');
  return ms;
});
""")

MOVEMENTS_FILTER = action("movements filter", "/")("""
const product = arguments[0];
run(async () => {
  const ms = await go('/movements', onMovements, 'the movements screen');
  type(q('input[name=filterSearch]'), code(product));
  const picker = q('[data-filter-product] select');
  await until(() => Array.from(picker.options).some((o) => o.value === String(product)), 'the product found');
  choose(picker, product);
  await until(() => {
    const rows = all('[data-movement]');
    return rows.length > 0 && rows.every((r) => r.querySelector('td:nth-child(3) .text-xs').textContent.trim() === code(product));
  }, "the product's movements");
  await go('/', onHome, 'the home screen');
  return ms;
});
""")

PRODUCTS_SEARCH = action("products search", "/")("""
const words = arguments[0];
run(async () => {
  const ms = await go('/products', onProducts, 'the products list');
  type(q('[data-search]'), words);
  await until(() => {
    const rows = all('[data-product] a[href^="#/products/"]');
    return rows.length > 0 && rows.every((a) => a.textContent.includes(words));
  }, 'the products found');
  await go('/', onHome, 'the home screen');
  return ms;
});
""")

EXPORT = action("export", "/reports")("""
const target = arguments[0];
run(async () => {
  const started = performance.now();
  button(q('[data-section=exports]'), 'Exporter…').click();
  return drawn(started, () => {
    const toast = q('[role=status]');
    return toast !== null && toast.textContent.includes('Export enregistré : ' + target);
  }, 'the export written');
});
""")

# Short-lived objects, about 320 MiB made and dropped: the collector runs whole collections as it
# goes, as it does on its own once its heap has grown (the page offers no call to collect).
COLLECT = """
const done = arguments[arguments.length - 1];
let held = [];
for (let i = 0; i < 400; i++) {
  held.push(new Array(100000).fill(i));
  if (held.length > 8) held.shift();
}
held = null;
requestAnimationFrame(() => requestAnimationFrame(() => done({ ms: 0 })));
"""

# The bench's own cost: a script run in the page, two frames waited for, nothing done.
NOTHING = action("nothing", "/")("""
run(async () => {
  const started = performance.now();
  await frame();
  await frame();
  return performance.now() - started;
});
""")

GO = PRELUDE + """
const [address] = arguments;
const test = { '/': onHome, '/reports': onReports, '/movements': onMovements, '/products': onProducts }[address];
run(() => go(address, test, address));
"""

# The mix: every action in turn, the trips between their screens made by the links.
MIX = ["movements filter", "products search", "product form", "entry Annuler", "entry save", "exit save", "export",
       "home"]


def active_product(n):
    """The n-th of the active products, spread over the catalogue (every twentieth is switched off)."""
    product = 1 + (n * 37) % PRODUCTS
    return product + 1 if product % 20 == 0 else product


# --- memory ----------------------------------------------------------------------------------------

KINDS = ("program", "web", "network")


def process_memory(program_pid):
    """{kind: {'pss', 'anon'}} of the program and the WebKit processes below it."""
    found = {kind: {"pss": 0.0, "anon": 0.0} for kind in KINDS}
    for pid, name in descendants(program_pid).items():
        kind = ("program" if pid == program_pid else "web" if name.startswith("WebKitWebProces")
                else "network" if name.startswith("WebKitNetworkPr") else None)
        kib = rollup_kib(pid, ("Pss", "Anonymous")) if kind else None
        if kib:
            found[kind]["pss"] += kib["Pss"] / 1024
            found[kind]["anon"] += kib["Anonymous"] / 1024
    return found


def slope(points):
    """The slope of the least-squares line through (x, y) points, or 0 with fewer than two."""
    if len(points) < 2:
        return 0.0
    mx = statistics.fmean(x for x, _ in points)
    my = statistics.fmean(y for _, y in points)
    sxx = sum((x - mx) ** 2 for x, _ in points)
    return sum((x - mx) * (y - my) for x, y in points) / sxx if sxx else 0.0


def lowest_memory(session, quiet=5, seconds=30):
    """The lowest reading, read every second until `quiet` seconds pass without the web process's
    anonymous memory falling by another 0.5 MiB (at most `seconds`): right after a collection it
    still holds the garbage for a second or more, and WebKit's allocator gives freed pages back
    over the next seconds."""
    lowest = session.memory()
    started = last_fall = time.monotonic()
    while time.monotonic() - last_fall < quiet and time.monotonic() - started < seconds:
        time.sleep(1)
        now = session.memory()
        if now["web"]["anon"] < lowest["web"]["anon"]:
            if now["web"]["anon"] < lowest["web"]["anon"] - 0.5:
                last_fall = time.monotonic()
            lowest = now
    return lowest


def settled_memory(session):
    """What the page has left behind, its garbage collected: COLLECT run again until the lowest
    reading after it falls by less than 1 MiB (twice at least, four times at most)."""
    settled = None
    for _ in range(4):
        session.run(COLLECT)
        low = lowest_memory(session)
        fell = SETTLED_MIB if settled is None else settled["web"]["anon"] - low["web"]["anon"]
        if settled is None or low["web"]["anon"] < settled["web"]["anon"]:
            settled = low
        if fell < SETTLED_MIB:
            break
    return settled


def lowest_of_parts(points, parts):
    """The lowest of the (x, y) points in each of `parts` runs of them, as even as can be."""
    size = len(points) / parts
    return [min(points[round(part * size):round((part + 1) * size)], key=lambda point: point[1])
            for part in range(parts)]


def settled_growth_per_100(settled, kind, key):
    """MiB per 100 loops: the line through the lowest settled reading of each third of the loops,
    the first reading left out. A settled reading stands above what the page keeps whenever the
    allocator has not given every freed page back yet, never below it: the lowest ones follow what
    is kept, where one high reading would tilt a line through them all by several MiB."""
    points = [(loop, memory[kind][key]) for loop, memory in settled[1:]]
    if len(points) < 3:
        return slope(points) * 100
    return slope(lowest_of_parts(points, 3)) * 100


def growth_per_100(values):
    """MiB per 100 loops: the line through the lowest reading of each tenth of the loops, the
    first tenth left out (with fewer than 20 loops, through every reading after the first)."""
    if len(values) < 20:
        return slope(list(enumerate(values))[1:]) * 100
    return slope(lowest_of_parts(list(enumerate(values)), 10)[1:]) * 100


# --- the runs --------------------------------------------------------------------------------------

class Store:
    """The bench's store, built once; put back as built before each start of a program."""

    def __init__(self, build, root):
        self.data_dir = os.path.join(root, "store", "org.tovalin.stock")
        self.pristine = os.path.join(root, "stock.db.built")
        self.exports = os.path.join(root, "exports")
        os.makedirs(self.exports, exist_ok=True)
        if not os.path.exists(self.pristine):
            shutil.rmtree(os.path.dirname(self.data_dir), ignore_errors=True)
            make_store(build, self.data_dir, MOVEMENTS, PRODUCTS)
            add_pictures(self.data_dir, PICTURES, PICTURE_SIDE, PRODUCTS)
            shutil.copy(os.path.join(self.data_dir, "stock.db"), self.pristine)

    def reset(self):
        for suffix in ("-wal", "-shm", "-journal"):
            path = os.path.join(self.data_dir, "stock.db" + suffix)
            if os.path.exists(path):
                os.unlink(path)
        shutil.copy(self.pristine, os.path.join(self.data_dir, "stock.db"))


class Session:
    """One program on the store, signed in, on the home screen."""

    def __init__(self, program_path, store, env):
        store.reset()
        self.store = store
        self.folders = folders_on(store.data_dir)
        self.folders.env.update(env)
        self.program = Program(program_path, self.folders)
        self.window = self.program.window
        self.program.sign_in_fields()
        self.program.timed(SIGN_IN)
        self.exports = 0

    def memory(self):
        return process_memory(self.program.pid)

    def go(self, address):
        self.run(GO, address)

    def run(self, script, *args):
        result = self.window.async_script(script, *args)
        if not isinstance(result, dict) or "failure" in result:
            raise RuntimeError(f"the page did not follow: {result}")
        return result["ms"]

    def act(self, name, loop):
        """Runs one loop of an action from its screen; the screen-change time in ms."""
        script = ACTIONS[name][1]
        if name == "entry save":
            return self.run(script, loop, "entree", active_product(loop), {"entreeQuantity": "2"})
        if name == "exit save":
            return self.run(script, loop, "sortie", 1, {"sortieQuantity": "1", "sortieMotif": "Atelier"})
        if name == "movements filter":
            return self.run(script, active_product(loop))
        if name == "products search":
            return self.run(script, f"Produit {1 + loop % 199}")
        if name == "export":
            self.exports += 1
            target = os.path.join(self.store.exports, f"export-{self.exports}.csv")
            with open(self.folders.save_answer, "w") as f:
                f.write(target + "\n")
            ms = self.run(script, target)
            os.unlink(target)
            return ms
        return self.run(script, loop)

    def close(self):
        self.program.close()
        os.unlink(self.folders.env["XDG_DATA_HOME"])
        self.folders.cleanup()


def loop_alone(program_path, store, env, name, loops):
    """The action looped alone on a program started for it: {loops: per loop, the time and the
    memory; settled: at the end of each tenth, the loops done and the memory settled}."""
    session = Session(program_path, store, env)
    try:
        session.go(ACTIONS[name][0])
        samples, settled = [], []
        tenths = {max(1, round(part * loops / 10)) for part in range(1, 11)}
        for loop in range(loops):
            ms = session.act(name, loop)
            samples.append((ms, session.memory()))
            if loop + 1 in tenths:
                settled.append((loop + 1, settled_memory(session)))
        return {"loops": samples, "settled": settled}
    finally:
        session.close()


def day_mix(program_path, store, env, loops, idle):
    """Every action in turn, `loops` times; then the memory read every 10 s of an idle spell, and
    settled after it."""
    session = Session(program_path, store, env)
    try:
        samples = []
        times = {name: [] for name in MIX}
        started = time.monotonic()
        for loop in range(loops):
            for name in MIX:
                base = ACTIONS[name][0]
                session.go(base)
                times[name].append(session.act(name, loop))
            samples.append(session.memory())
            if (loop + 1) % 50 == 0 or loop + 1 == loops:
                web = samples[-1]["web"]
                print(f"mix loop {loop + 1}: web process PSS {web['pss']:.0f} MiB, anonymous {web['anon']:.0f} MiB "
                      f"({(time.monotonic() - started) / 60:.0f} min)", flush=True)
        session.go("/")
        resting = []
        for _ in range(max(1, idle // 10)):
            time.sleep(min(10, idle))
            resting.append(session.memory())
        return samples, times, resting, settled_memory(session)
    finally:
        session.close()


# --- the report ------------------------------------------------------------------------------------

def column(samples, kind, key):
    return [memory[kind][key] for memory in samples]


def web_growth(run):
    return settled_growth_per_100(run["settled"], "web", "anon")


def alone_row(label, run):
    samples, settled = run["loops"], run["settled"]
    times = [ms for ms, _ in samples]
    highest = max(column([m for _, m in samples], "web", "anon"))
    cells = [f"{settled_growth_per_100(settled, kind, key):+.1f}" for kind in KINDS for key in ("anon", "pss")]
    head, tail = times[:50], times[-50:]
    return (f"| {label} | {len(samples)} | {settled[0][1]['web']['anon']:.0f} → {settled[-1][1]['web']['anon']:.0f} "
            f"| {highest:.0f} | " + " | ".join(cells)
            + f" | {statistics.median(head):.0f} → {statistics.median(tail):.0f} | {slope(list(enumerate(times))) * 100:+.1f} |")


def report_alone(results, labels):
    print("\nEach action looped alone: the web process's anonymous MiB settled after the first and the last tenth "
          "of the loops, and the highest reading between; growth per 100 loops in MiB of the settled readings "
          "(anonymous / PSS) of the program, the web process and the network process; screen-change time, median "
          "of the first and of the last 50 loops, and its trend in ms per 100 loops:\n")
    print("| action | loops | web anon settled first → last | web anon highest | program anon | program PSS "
          "| web anon | web PSS | network anon | network PSS | screen change ms | trend ms/100 |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    for name in results:
        for label in labels:
            if label in results[name]:
                print(alone_row(f"{name}, {label}" if len(labels) > 1 else name, results[name][label]))
    if len(labels) > 1:
        print("\nWeb process, anonymous memory, growth per 100 loops side by side:\n")
        print("| action | " + " | ".join(labels) + " |")
        print("|---|" + "---|" * len(labels))
        for name in results:
            cells = [f"{web_growth(results[name][label]):+.1f}" for label in labels]
            print(f"| {name} | " + " | ".join(cells) + " |")
    now = labels[0]
    worst = max(web_growth(results[name][now]) for name in results)
    print(f"\n{now}: largest growth of the web process {worst:+.1f} MiB per 100 loops "
          f"(target at most +{GROWTH_TARGET_MIB:.0f}): {'met' if worst <= GROWTH_TARGET_MIB else 'NOT MET'}")


def report_mix(label, samples, times, resting, collected):
    def at(loop, kind, key):
        window = samples[max(0, loop - 5):loop + 5]
        return statistics.median(m[kind][key] for m in window)
    reference = min(MIX_REFERENCE_LOOP, len(samples)) - 1
    print(f"\nThe day's mix, {label}: every action in turn, {len(samples)} times; memory in MiB after loop "
          f"{reference + 1} and at the end (medians of 10 loops), growth per 100 loops:\n")
    print("| process | anon after loop | anon at the end | ratio | anon / 100 loops | PSS after loop | PSS at the end "
          "| PSS / 100 loops | after the idle spell (anon / PSS) | then settled (anon / PSS) |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    last = len(samples) - 1
    for kind in KINDS:
        a0, a1, p0, p1 = at(reference, kind, "anon"), at(last, kind, "anon"), at(reference, kind, "pss"), at(last, kind, "pss")
        rested = resting[-1][kind]
        print(f"| {kind} | {a0:.0f} | {a1:.0f} | {a1 / a0:.2f} | {growth_per_100(column(samples, kind, 'anon')):+.1f} "
              f"| {p0:.0f} | {p1:.0f} | {growth_per_100(column(samples, kind, 'pss')):+.1f} "
              f"| {rested['anon']:.0f} / {rested['pss']:.0f} "
              f"| {collected[kind]['anon']:.0f} / {collected[kind]['pss']:.0f} |")
    web_ratio = at(last, "web", "anon") / at(reference, "web", "anon")
    print(f"\nweb process at the end / after loop {reference + 1}: {web_ratio:.2f} (target at most {MIX_TARGET_RATIO}): "
          f"{'met' if web_ratio <= MIX_TARGET_RATIO else 'NOT MET'}")
    print("\nScreen-change times in the mix, ms: median of the first and of the last 50 loops, trend per 100 loops:\n")
    print("| action | first 50 | last 50 | trend ms/100 |")
    print("|---|---|---|---|")
    for name, values in times.items():
        print(f"| {name} | {statistics.median(values[:50]):.0f} | {statistics.median(values[-50:]):.0f} "
              f"| {slope(list(enumerate(values))) * 100:+.1f} |")
    print("\nidle spell, web process anonymous MiB every 10 s: " + " ".join(f"{m['web']['anon']:.0f}" for m in resting))


def report_samples(paths):
    """The report of earlier runs, read from their samples; the actions of several runs together."""
    results, mix = {}, None
    for path in paths:
        with open(path) as f:
            run = json.load(f)
        for name, labelled in (run.get("alone") or {}).items():
            results.setdefault(name, {}).update(labelled)
        mix = run.get("mix") or mix
    if results:
        labels = list(dict.fromkeys(label for labelled in results.values() for label in labelled))
        report_alone(results, labels)
    if mix:
        report_mix("now", *mix)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", help="the build folder (not with --report)")
    parser.add_argument("--before", help="the build before (its tovalin-webdriver-app), run alone beside this one")
    parser.add_argument("--generations", action="store_true",
                        help="also run this build with the page's collector left to its young and old generations")
    parser.add_argument("--webkit-memory", action="store_true",
                        help="also run this build with WebKit's own memory-pressure settings in place of the program's")
    parser.add_argument("--loops", type=int, default=300, help="loops of each action alone")
    parser.add_argument("--mix", type=int, default=1000, help="loops of the day's mix")
    parser.add_argument("--idle", type=int, default=300, help="seconds of the idle spell after the mix")
    parser.add_argument("--short", action="store_true", help="30 loops alone, 60 of the mix, 30 s idle")
    parser.add_argument("--only", help="the actions to loop alone, comma-separated (default: all; none: \"\")")
    parser.add_argument("--keep", help="folder where the store is built once and kept for later runs")
    parser.add_argument("--samples", help="file where every reading is written (JSON), for a closer look")
    parser.add_argument("--report", nargs="+", metavar="SAMPLES",
                        help="runs nothing: the report of earlier runs, from the files their --samples wrote")
    args = parser.parse_args()
    if args.report:
        report_samples(args.report)
        return 0
    if not args.build:
        parser.error("the build folder is needed")
    if args.short:
        args.loops, args.mix, args.idle = 30, 60, 30
    build = os.path.abspath(args.build)
    variants = [("now", os.path.join(build, "tovalin-webdriver-app"), {})]
    if args.generations:
        variants.append(("now, with generations", variants[0][1], {"JSC_useGenerationalGC": "true"}))
    if args.webkit_memory:
        variants.append(("now, WebKit's memory settings", variants[0][1], {"TOVALIN_TEST_WEB_MEMORY": "0"}))
    if args.before:
        variants.append(("before", os.path.abspath(args.before), {}))
    names = list(ACTIONS) if args.only is None else [n for n in args.only.split(",") if n]
    unknown = set(names) - set(ACTIONS)
    if unknown:
        parser.error(f"unknown actions: {', '.join(sorted(unknown))}; known: {', '.join(ACTIONS)}")
    root = os.path.abspath(args.keep) if args.keep else tempfile.mkdtemp(prefix="tovalin-soak-")
    try:
        store = Store(build, root)
        results = {}
        for name in names:
            results[name] = {}
            for label, program, env in variants:
                started = time.monotonic()
                run = loop_alone(program, store, env, name, args.loops)
                results[name][label] = run
                settled = [m["web"]["anon"] for _, m in run["settled"]]
                print(f"{name}, {label}: {args.loops} loops in {time.monotonic() - started:.0f} s, web process "
                      f"anonymous settled {settled[0]:.0f} → {settled[-1]:.0f} MiB, {web_growth(run):+.1f} MiB per "
                      f"100 loops", flush=True)
        if results:
            report_alone(results, [label for label, _, _ in variants])
        mix = None
        if args.mix > 0:
            label, program, env = variants[0]
            mix = day_mix(program, store, env, args.mix, args.idle)
            report_mix(label, *mix)
        if args.samples:
            with open(args.samples, "w") as f:
                json.dump({"alone": results, "mix": mix}, f)
    finally:
        if not args.keep:
            shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
