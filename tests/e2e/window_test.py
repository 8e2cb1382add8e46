#!/usr/bin/python3
"""Tests of the real window, driven by WebKit's WebDriver.

Runs one case:  window_test.py CASE --program build/tovalin-webdriver --driver /usr/bin/WebKitWebDriver
under a running X server (xvfb-run). Each case has its own temporary HOME and XDG folders, and
prints a last line "N passed, M failed".
"""
import base64
import http.server
import json
import os
import sqlite3
import stat
import sys
import threading

from harness import ORIGIN, Checks, Folders, Window, run_case
from processes import command_of, environment_of, processes_at_home_in
from waiting import wait_until

# --- the cases ----------------------------------------------------------------------------------

def page_loads(args, folders, check):
    window = Window(args, folders)
    try:
        check.true("address on the private origin", window.driver.current_url.startswith(ORIGIN + "/"))
        check.equal("origin", window.script("return location.origin"), ORIGIN)
        check.equal("page title", window.driver.title, "Gestion de stock")
        check.equal("module and its import ran", window.script("return document.querySelector('app-root').textContent"),
                    "Module chargé depuis " + ORIGIN)
        check.equal("stylesheet applied", window.script(
            "return getComputedStyle(document.body).backgroundColor"), "rgb(249, 250, 251)")
        check.equal("bridge object present", window.script("return typeof window.__TOVALIN_INTERNALS__.invoke"),
                    "function")
        check.equal("bridge object cannot be replaced", window.script(
            "try { window.__TOVALIN_INTERNALS__ = null; } catch (e) {} return typeof window.__TOVALIN_INTERNALS__"),
            "object")
        fetched = window.async_script("""
            const done = arguments[0];
            const kinds = {};
            const paths = ['assets/app-icon.png', 'main%2DFIXTURE3.js', 'styles-FIXTURE1.css', 'products/12', ''];
            Promise.all(paths.map((p) => fetch(p).then((r) => [p, r.status + ' ' + r.headers.get('content-type')])))
              .then((pairs) => done(Object.fromEntries(pairs)), (e) => done(String(e)));
        """)
        check.equal("served kinds", fetched, {
            "assets/app-icon.png": "200 image/png",
            "main%2DFIXTURE3.js": "200 text/javascript",
            "styles-FIXTURE1.css": "200 text/css",
            "products/12": "200 text/html",
            "": "200 text/html",
        })
        icon = window.script("return document.querySelector('link[rel=icon]').href")
        check.equal("icon link", icon, ORIGIN + "/assets/app-icon.png")
        check.equal("the page's collector collects the whole heap", [
            environment_of(pid).get(b"JSC_useGenerationalGC") for pid in processes_at_home_in(folders.root)
            if command_of(pid) == b"WebKitWebProces"], [b"false"])
    finally:
        window.close()
    check.equal("web view folder is private", stat.S_IMODE(os.stat(os.path.join(folders.data_dir, "webview")).st_mode),
                0o700)


def bridge_reaches_commands(args, folders, check):
    window = Window(args, folders)
    try:
        check.equal("missing key rejects with the exact text", window.invoke("webview_navigate", {}), {
            "err": "invalid args `url` for command `webview_navigate`: command webview_navigate missing required key url",
            "type": "string"})
        check.equal("no argument object is sent as an empty one", window.invoke("webview_navigate"), {
            "err": "invalid args `url` for command `webview_navigate`: command webview_navigate missing required key url",
            "type": "string"})
        check.equal("undefined keys are left out", window.async_script("""
            const done = arguments[0];
            window.__TOVALIN_INTERNALS__.invoke('webview_navigate', { url: undefined }).then(done, done);
        """), "invalid args `url` for command `webview_navigate`: command webview_navigate missing required key url")
        check.equal("wrong type", window.invoke("webview_navigate", {"url": 5}), {
            "err": "invalid args `url` for command `webview_navigate`: invalid type: integer `5`, expected a string",
            "type": "string"})
        # Task commands answer from a worker thread; the answer still reaches the page.
        check.equal("task command resolves", window.invoke("is_first_run"), {"ok": True})
        check.equal("task command rejects with the exact text", window.invoke("product_get", {"id": "7"}), {
            "err": "invalid args `id` for command `product_get`: invalid type: string \"7\", expected i64",
            "type": "string"})
        check.equal("unknown command", window.invoke("no_such_command", {}),
                    {"err": "Command no_such_command not found", "type": "string"})
        check.equal("success resolves with the value", window.invoke("webview_navigate",
                                                                     {"url": ORIGIN + "/index.html#/moved"}),
                    {"ok": None})
        check.equal("the command ran in the page", window.wait_until(
            lambda: window.script("return location.hash") == "#/moved"), True)
        check.equal("a direct message without the bridge is refused", window.async_script("""
            const done = arguments[0];
            window.webkit.messageHandlers.tovalin.postMessage(JSON.stringify({ cmd: 'webview_navigate', args: {} }))
              .then(() => done('accepted'), (e) => done(String(e && e.message !== undefined ? e.message : e)));
        """), "Appel refusé : il ne vient pas de la page de l’application.")
        # Parsing a value recurses once per level: a message nested 20,000 deep (about as deep as
        # the page's JSON.stringify goes) is refused before it is parsed, and the program answers on.
        check.equal("a message nested too deep", window.async_script("""
            const done = arguments[0];
            const deep = JSON.parse('['.repeat(20000) + ']'.repeat(20000));
            window.__TOVALIN_INTERNALS__.invoke('is_first_run', { deep }).then(() => done('accepted'), done);
        """), "Appel refusé : ses arguments sont imbriqués sur plus de 256 niveaux.")
        check.equal("answers after it", window.invoke("is_first_run"), {"ok": True})
        # Many calls at once each get their own answer.
        answers = window.async_script("""
            const done = arguments[0];
            const calls = [];
            for (let i = 0; i < 20; i++) {
              calls.push(window.__TOVALIN_INTERNALS__.invoke('nope_' + i).catch((e) => e));
              calls.push(window.__TOVALIN_INTERNALS__.invoke('is_first_run'));
            }
            Promise.all(calls).then(done);
        """)
        expected = []
        for i in range(20):
            expected += [f"Command nope_{i} not found", True]
        check.equal("concurrent calls", answers, expected)
    finally:
        window.close()


def plugin_acl(args, folders, check):
    window = Window(args, folders)
    try:
        for key in ("plugin:dialog|open", "plugin:dialog|message", "plugin:window|create", "plugin:fs|read_file",
                    "plugin:shell|execute"):
            check.equal(key, window.invoke(key, {}), {"err": f"Command {key} not allowed by ACL", "type": "string"})
        check.equal("granted but not provided", window.invoke("plugin:window|inner_size", {}), {
            "err": "Command plugin:window|inner_size is granted but not provided by this application", "type": "string"})
        # The opener answers only the user's own press (window_hostile_page.py presses).
        check.equal("open a web link with nobody pressing", window.invoke(
            "plugin:shell|open", {"path": "https://example.org/aide"}), {
            "err": "Ouverture refusée : elle ne répond à aucun clic ni à aucune touche de l’utilisateur.",
            "type": "string"})
        check.equal("open a file path refused", window.invoke("plugin:shell|open", {"path": "/etc/passwd"}), {
            "err": "Not allowed to open /etc/passwd: only http, https and mailto links open with the system",
            "type": "string"})
        check.equal("nothing opened with the system", os.path.exists(folders.open_log), False)
    finally:
        window.close()


def save_dialog(args, folders, check):
    options = {"defaultPath": "report-movements-20260101120000.csv",
               "filters": [{"name": "CSV", "extensions": ["csv"]}], "title": "Enregistrer l’export"}
    chosen = os.path.join(folders.root, "exports", "report.csv")
    window = Window(args, folders)
    try:
        with open(folders.save_answer, "w") as f:
            f.write(chosen + "\n")
        check.equal("chosen path", window.invoke("plugin:dialog|save", {"options": options}), {"ok": chosen})
        with open(folders.save_answer + ".options") as f:
            check.equal("options reached the dialog, opening in the exports folder", json.load(f),
                        {**options, "folder": os.path.join(folders.data_dir, "exports")})
        check.true("which the dialog made", os.path.isdir(os.path.join(folders.data_dir, "exports")))
        with open(folders.save_answer, "w"):
            pass
        check.equal("cancelled", window.invoke("plugin:dialog|save", {"options": options}), {"ok": None})
        check.equal("bad options", window.invoke("plugin:dialog|save", {"options": {"title": 3}}), {
            "err": "invalid args `options` for command `plugin:dialog|save`: title: invalid type: integer `3`, "
                   "expected a string", "type": "string"})
    finally:
        window.close()


def real_save_dialog(args, folders, check):
    """Without an answer file the program shows GTK's own save dialog; closing it answers null. A
    backup's dialog opens in the backups folder with the suggested name, so Enter saves it there;
    a report's in the exports folder; any other in the toolkit's own choice."""
    from Xlib import X, XK, display, protocol  # only this case looks at the X server directly
    from Xlib.ext import xtest
    from window_close import windows_titled

    del folders.env["TOVALIN_TEST_SAVE_DIALOG"]
    window = Window(args, folders)
    d = display.Display()

    def show(name, title, extensions):
        window.script("""
            window.dialogAnswer = 'pending';
            window.__TOVALIN_INTERNALS__.invoke('plugin:dialog|save', { options: {
                defaultPath: arguments[0], title: arguments[1], filters: [{ name: 'F', extensions: arguments[2] }] } })
              .then((path) => { window.dialogAnswer = path; }, (e) => { window.dialogAnswer = 'failed: ' + e; });
        """, name, title, extensions)
        return wait_until(lambda: windows_titled(d, title)) or []

    def answer():
        return wait_until(lambda: window.script("return window.dialogAnswer") != "pending"
                          and [window.script("return window.dialogAnswer")])

    def press_enter(dialog):
        d.set_input_focus(dialog, X.RevertToParent, X.CurrentTime)
        code = d.keysym_to_keycode(XK.string_to_keysym("Return"))
        # The name field takes keys once the dialog has drawn it; pressed until the dialog answers.
        def pressed():
            xtest.fake_input(d, X.KeyPress, code)
            xtest.fake_input(d, X.KeyRelease, code)
            d.sync()
            return window.script("return window.dialogAnswer") != "pending"
        wait_until(pressed)

    try:
        dialogs = show("backup-20260101-120000.sqlite", "Enregistrer la sauvegarde", ["sqlite", "db"])
        check.equal("the dialog shows with its title", len(dialogs), 1)
        for dialog in dialogs:
            dialog.send_event(protocol.event.ClientMessage(
                window=dialog, client_type=d.intern_atom("WM_PROTOCOLS"),
                data=(32, [d.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0])))
        d.flush()
        check.equal("closed without a choice", answer(), [None])

        backups = os.path.join(folders.data_dir, "backups")
        for dialog in show("backup-20260101-120000.sqlite", "Enregistrer la sauvegarde", ["sqlite", "db"]):
            press_enter(dialog)
        check.equal("Enter saves the backup in the backups folder", answer(),
                    [os.path.join(backups, "backup-20260101-120000.sqlite")])

        for dialog in show("report-movements-20260101120000.csv", "Enregistrer l’export", ["csv"]):
            press_enter(dialog)
        check.equal("Enter saves a report in the exports folder", answer(),
                    [os.path.join(folders.data_dir, "exports", "report-movements-20260101120000.csv")])

        for dialog in show("notes.txt", "Enregistrer les notes", ["txt"]):
            press_enter(dialog)
        chosen = answer()
        check.true("any other file's dialog opens elsewhere", chosen and chosen[0]
                   and chosen[0].endswith("/notes.txt")
                   and os.path.dirname(chosen[0]) not in (backups, os.path.join(folders.data_dir, "exports")))
    finally:
        d.close()
        window.close()


def local_storage_survives_restart(args, folders, check):
    window = Window(args, folders)
    try:
        window.script("localStorage.setItem('stock_session_token', 'session_abc');"
                      "localStorage.setItem('stock_idle_timeout_minutes', '15');")
    finally:
        window.close()
    window = Window(args, folders)
    try:
        check.equal("token kept", window.script("return localStorage.getItem('stock_session_token')"), "session_abc")
        check.equal("time-out kept", window.script("return localStorage.getItem('stock_idle_timeout_minutes')"), "15")
    finally:
        window.close()
    check.true("stored under the data folder", os.listdir(os.path.join(folders.data_dir, "webview")))


def refused(folders, address):
    """Waits until the window has refused a navigation to address; answers whether it did."""
    def listed():
        try:
            with open(folders.refused_log) as f:
                return address in f.read().splitlines()
        except FileNotFoundError:
            return False
    return bool(wait_until(listed))


def foreign_origin_refused(args, folders, check):
    window = Window(args, folders)
    try:
        start = window.driver.current_url
        # An address that WebKit itself would load: the refusal is the window's own.
        window.script("location.href = 'https://example.org/elsewhere';")
        check.true("script navigation refused", refused(folders, "https://example.org/elsewhere"))
        check.equal("script navigation: the page stays", window.driver.current_url, start)
        check.equal("webview_navigate elsewhere answers", window.invoke("webview_navigate",
                                                                        {"url": "https://example.org/"}), {"ok": None})
        check.true("webview_navigate elsewhere refused", refused(folders, "https://example.org/"))
        check.equal("webview_navigate elsewhere: the page stays", window.driver.current_url, start)
        # WebKit keeps a page of the program's origin from files before the window is asked: a
        # navigation that reaches the window, started just after, tells when that one is done.
        window.script("location.href = 'file:///etc/hostname';"
                      "setTimeout(() => { location.href = 'https://example.org/after-file'; });")
        check.true("file address: the navigation after it refused",
                   refused(folders, "https://example.org/after-file"))
        check.equal("file address refused", window.driver.current_url, start)
        # A link the user follows to the web opens in the system browser, not in the window.
        window.script("""
            const a = document.createElement('a');
            a.id = 'out'; a.href = 'https://example.org/doc'; a.textContent = 'Documentation';
            document.body.appendChild(a);
        """)
        window.driver.find_element("id", "out").click()
        window.wait_until(lambda: os.path.exists(folders.open_log))
        with open(folders.open_log) as f:
            check.equal("link opened with the system", f.read(), "https://example.org/doc\n")
        check.equal("link not followed in the window", window.driver.current_url, start)
        # Frames and new windows of another origin are refused as well (a frame by the page's
        # policy, before the window is asked: a navigation after it tells when it is done).
        window.script("""
            const frame = document.createElement('iframe');
            frame.id = 'foreign';
            frame.src = 'https://example.org/frame';
            document.body.appendChild(frame);
            setTimeout(() => { location.href = 'https://example.org/after-frame'; });
        """)
        check.true("foreign frame: the navigation after it refused", refused(folders, "https://example.org/after-frame"))
        check.equal("foreign frame refused", window.script("""
            try { return document.getElementById('foreign').contentWindow.location.href; } catch (e) { return 'foreign'; }
        """), "about:blank")
        check.equal("no new window", window.script("return window.open('https://example.org/popup') === null"), True)
        check.equal("one window", len(window.driver.window_handles), 1)
        check.equal("still bridged", window.invoke("nope1", {}), {"err": "Command nope1 not found", "type": "string"})
    finally:
        window.close()


def window_sizes(args, folders, check):
    window = Window(args, folders)

    def inner_size(expected):
        """The page's size once it is `expected` (the window resizes on its own time), or the last seen."""
        inner = lambda: window.script("return [innerWidth, innerHeight]")
        return wait_until(lambda: (lambda size: size if size == expected else None)(inner())) or inner()

    try:
        check.equal("initial inner size", window.script("return [innerWidth, innerHeight]"), [1280, 800])
        window.driver.set_window_size(500, 400)
        check.equal("minimum inner size", inner_size([900, 600]), [900, 600])
        window.driver.set_window_size(1500, 950)
        check.equal("resizable", inner_size([1500, 950]), [1500, 950])
    finally:
        window.close()


def close_with_tasks_running(args, folders, check):
    # The driver starts a wrapper that records the program's exit code.
    exit_file = os.path.join(folders.root, "exit-code")
    wrapper = os.path.join(folders.root, "run-program")
    with open(wrapper, "w") as f:
        f.write(f'#!/bin/sh\n"{args.program}" "$@"\necho $? > "{exit_file}"\n')
    os.chmod(wrapper, 0o755)
    window = Window(args, folders, program=wrapper)
    try:
        started = window.script("""
            for (let i = 0; i < 2000; i++) window.__TOVALIN_INTERNALS__.invoke('is_first_run');
            return 2000;
        """)
        check.equal("calls started", started, 2000)
        window.driver.close()  # closes the main window while the calls are answered
    finally:
        window.close()
    code = wait_until(lambda: os.path.exists(exit_file) and open(exit_file).read().strip(), 30)
    check.equal("exit code once the window is closed", code, "0")


def large_reply(args, folders, check):
    """Replies reach the page as the bytes of their UTF-8 text, one of more than 8 MiB read piece by
    piece; a reply the program no longer keeps gives the bridge's French text."""
    window = Window(args, folders)
    try:
        # A product whose picture makes the list's reply about 9 MB, with characters beyond ASCII.
        picture = bytes(range(256)) * (6_800_000 // 256)
        images = os.path.join(folders.data_dir, "images")
        os.makedirs(images, exist_ok=True)
        path = os.path.join(images, "product_1.png")
        with open(path, "wb") as f:
            f.write(picture)
        with sqlite3.connect(os.path.join(folders.data_dir, "stock.db")) as db:
            db.execute("INSERT INTO categories (id, code, name) VALUES (1, 'PAP', 'Papeterie — été \U0001F600')")
            db.execute("INSERT INTO products (id, code, name, category_id, unit) VALUES (1, 'P1', 'Crayon à papier “HB”', 1, 'pièce')")
            db.execute("INSERT INTO product_images (product_id, file_path, is_primary, sort_order) VALUES (1, ?, 1, 0)", (path,))
            # Two more, whose pictures' texts are long strings each side of a picture-less product.
            for product, size in ((2, 0), (3, 40_000), (4, 0), (5, 70_000)):
                db.execute("INSERT INTO products (id, code, name, category_id, unit) VALUES (?, ?, ?, 1, 'pièce')",
                           (product, f"P{product}", f"Gomme n° {product}"))
                if size:
                    other = os.path.join(images, f"product_{product}.png")
                    with open(other, "wb") as f:
                        f.write(bytes([product]) * size)
                    db.execute("INSERT INTO product_images (product_id, file_path, is_primary, sort_order) "
                               "VALUES (?, ?, 1, 0)", (product, other))
        listed = window.async_script("""
            const done = arguments[0];
            window.__TOVALIN_INTERNALS__.invoke('products_list', { categoryId: null, activeOnly: false })
              .then((list) => {
                const first = list.find((p) => p.product.code === 'P1');
                done({ size: JSON.stringify(list).length, name: first.product.name, unit: first.product.unit,
                       picture: first.image_data_url,
                       others: list.filter((p) => p !== first).map((p) => [p.product.code, p.product.name, p.image_data_url]) });
              }, (e) => done(String(e)));
        """)
        check.true("more than 8 MiB", isinstance(listed, dict) and listed["size"] > 8 * 2**20)
        check.equal("texts beyond ASCII", (listed["name"], listed["unit"]), ("Crayon à papier “HB”", "pièce"))
        check.true("the picture whole", listed["picture"] == "data:image/png;base64," + base64.b64encode(picture).decode())
        check.equal("each other picture in its place", sorted(listed["others"]), [
            [f"P{product}", f"Gomme n° {product}",
             "data:image/png;base64," + base64.b64encode(bytes([product]) * size).decode() if size else None]
            for product, size in ((2, 0), (3, 40_000), (4, 0), (5, 70_000))])
        check.equal("a small reply beyond U+FFFF", window.async_script("""
            const done = arguments[0];
            window.__TOVALIN_INTERNALS__.invoke('categories_list', {}).then((list) => done(list[0].name), done);
        """), "Papeterie — été \U0001F600")
        check.equal("small replies as before", window.invoke("is_first_run"), {"ok": True})
        not_kept = "La réponse du programme n’est plus disponible. Réessayez."
        check.equal("a reply not kept gives the bridge's text", window.async_script("""
            const done = arguments[0];
            window.__TOVALIN_INTERNALS__.invoke('.reply', { id: '0123456789abcdef0123456789abcdef', index: 0 })
              .then((piece) => done('given ' + piece), (e) => done(String(e)));
        """), not_kept)
        # More large replies at once than the program keeps: each call gives the whole list or,
        # for a reply dropped before the page read it, the bridge's text; the window answers on.
        outcomes = window.async_script("""
            const done = arguments[0];
            const calls = [];
            for (let i = 0; i < 8; i++)
              calls.push(window.__TOVALIN_INTERNALS__.invoke('products_list', { categoryId: null, activeOnly: false })
                .then((list) => list[0].image_data_url.length, (e) => String(e)));
            Promise.all(calls).then(done);
        """)
        whole = len("data:image/png;base64,") + len(base64.b64encode(picture))
        check.equal("many at once: whole or no longer kept", [o for o in outcomes if o not in (whole, not_kept)], [])
        check.true("many at once: some whole", whole in outcomes)
        check.equal("answers after them", window.invoke("is_first_run"), {"ok": True})
    finally:
        window.close()


class _Recorder(http.server.BaseHTTPRequestHandler):
    """Answers every request with an empty picture that any origin may read, and notes its path."""
    paths = []

    def do_GET(self):
        _Recorder.paths.append(self.path)
        self.send_response(200)
        self.send_header("Access-Control-Allow-Origin", "*")
        self.send_header("Content-Type", "image/png")
        self.send_header("Content-Length", str(len(PIXEL)))
        self.end_headers()
        self.wfile.write(PIXEL)

    do_POST = do_GET

    def log_message(self, *args):
        pass


# A 1×1 PNG picture.
PIXEL = base64.b64decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==")


def outside_requests_blocked(args, folders, check):
    """The page's policy lets no request leave for another address: a server on this machine, which
    would answer every one, sees none; pictures in data URLs and the program's own files still load."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Recorder)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    outside = "127.0.0.1:%d" % server.server_address[1]
    window = Window(args, folders)
    try:
        # Each attempt settles (a refusal, an error event, or the server's answer) before done().
        outcome = window.async_script("""
            const [outside, pixel, done] = arguments;
            const violations = [];
            document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective));
            const loaded = (element, attach) => new Promise((resolve) => {
              element.onload = () => resolve('loaded');
              element.onerror = () => resolve('blocked');
              attach(element);
            });
            const image = (src) => { const img = new Image(); return loaded(img, (i) => { i.src = src; }); };
            const sheet = () => { const l = document.createElement('link'); l.rel = 'stylesheet';
              return loaded(l, (e) => { e.href = 'http://' + outside + '/sheet.css'; document.head.appendChild(e); }); };
            const socket = () => new Promise((resolve) => {
              try {
                const ws = new WebSocket('ws://' + outside + '/socket');
                ws.onopen = () => resolve('open');
                ws.onerror = () => resolve('blocked');
              } catch (e) { resolve('blocked'); }
            });
            const fetched = fetch('http://' + outside + '/fetch').then((r) => 'answered ' + r.status, () => 'blocked');
            Promise.all([fetched, image('http://' + outside + '/picture.png'), socket(), sheet(),
                         image('data:image/png;base64,' + pixel), image('assets/app-icon.png')])
              .then(([fetch, picture, websocket, stylesheet, dataPicture, ownPicture]) => done({
                fetch, picture, websocket, stylesheet, dataPicture, ownPicture,
                violations: [...new Set(violations)].sort() }));
        """, outside, base64.b64encode(PIXEL).decode())
        check.equal("requests from the page", outcome, {
            "fetch": "blocked", "picture": "blocked", "websocket": "blocked", "stylesheet": "blocked",
            "dataPicture": "loaded", "ownPicture": "loaded",
            "violations": ["connect-src", "img-src", "style-src-elem"],
        })
        check.equal("requests that reached the server", _Recorder.paths, [])
        check.equal("stylesheet still applied", window.script(
            "return getComputedStyle(document.body).backgroundColor"), "rgb(249, 250, 251)")
        check.equal("still bridged", window.invoke("nope1", {}), {"err": "Command nope1 not found", "type": "string"})
    finally:
        window.close()
        server.shutdown()
        server.server_close()


CASES = {f.__name__: f for f in (page_loads, bridge_reaches_commands, plugin_acl, save_dialog,
                                 local_storage_survives_restart, foreign_origin_refused, window_sizes,
                                 close_with_tasks_running, real_save_dialog, large_reply,
                                 outside_requests_blocked)}


if __name__ == "__main__":
    sys.exit(run_case(CASES))
