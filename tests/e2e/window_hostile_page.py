#!/usr/bin/python3
"""The window's page played as a script that got into it would play it: naming files of the user
to the commands that write or read one, reaching for the network, and having the system open
links with nobody clicking.

Runs one case:  window_hostile_page.py CASE --program build/tovalin-webdriver --driver /usr/bin/WebKitWebDriver
under a running X server (xvfb-run). The network case runs in a network of its own
(local_network.py), where a resolver and a server note every name looked up and every connection
made; it is skipped (exit code 77) where the system lets the test make no namespace. Each case
prints a last line "N passed, M failed".
"""
import os
import socket
import sys

from Xlib import X, XK, display
from Xlib.ext import xtest

import local_network
from harness import Window, run_case
from waiting import wait_until
from window_close import windows_titled

REFUSED = ("Chemin refusé : « {} » n’a pas été choisi dans la fenêtre d’enregistrement et n’est pas dans "
           "les dossiers des sauvegardes ou des exports du programme.")
OPEN_REFUSED = "Ouverture refusée : elle ne répond à aucun clic ni à aucune touche de l’utilisateur."


def sign_in(window):
    reply = window.invoke("create_initial_admin", {"payload": {"username": "admin", "password": "motdepasse-12"}})
    return reply["ok"]["token"]


def files_under(folder):
    found = []
    for root, _, names in os.walk(folder):
        found += [os.path.relpath(os.path.join(root, name), folder) for name in names]
    return sorted(found)


# --- paths --------------------------------------------------------------------------------------

def paths(args, folders, check):
    """Only a path the user chose in the save dialog, once, or one inside the program's backups and
    exports folders, reaches the commands; a refused call writes nothing."""
    home = folders.env["HOME"]
    bashrc = os.path.join(home, ".bashrc")
    with open(bashrc, "w") as f:
        f.write("alias ll='ls -l'\n")
    backups = os.path.join(folders.data_dir, "backups")
    exports = os.path.join(folders.data_dir, "exports")
    window = Window(args, folders)
    try:
        token = sign_in(window)
        report = lambda path: {"payload": {"token": token, "kind": "products", "format": "csv", "output_path": path}}
        backup = lambda path: {"payload": {"token": token, "output_path": path}}
        restore = lambda path: {"payload": {"token": token, "path": path}}
        made = window.invoke("backup_create", backup(None))["ok"]
        check.equal("a backup into the backups folder", os.path.dirname(made), backups)

        refused = [
            ("a report over the user's file", "report_export", report(bashrc), bashrc),
            ("a report beside it", "report_export", report(os.path.join(home, "r.csv")), os.path.join(home, "r.csv")),
            ("a report out of exports by ..", "report_export", report(exports + "/../../../.bashrc"),
             exports + "/../../../.bashrc"),
            ("a backup beside the user's files", "backup_create", backup(os.path.join(home, "b.sqlite")),
             os.path.join(home, "b.sqlite")),
            ("a backup in the array form", "backup_create", {"payload": [token, os.path.join(home, "c.sqlite")]},
             os.path.join(home, "c.sqlite")),
            ("a restore of a file of the user's", "backup_restore", restore(bashrc), bashrc),
        ]
        for name, command, arguments, path in refused:
            check.equal(name, window.invoke(command, arguments), {"err": REFUSED.format(path), "type": "string"})
        with open(bashrc) as f:
            check.equal("the user's file unchanged", f.read(), "alias ll='ls -l'\n")
        check.equal("nothing written beside it", files_under(home), [".bashrc"])

        written = window.invoke("report_export", report(os.path.join(exports, "sub", "p.csv")))
        check.equal("a report into the exports folder", written, {"ok": os.path.join(exports, "sub", "p.csv")})
        check.equal("a restore from the backups folder", window.invoke("backup_restore", restore(made)), {"ok": None})

        # What the user picks in the dialog serves one call, whatever folder it lies in.
        chosen = os.path.join(home, "stock.csv")
        with open(folders.save_answer, "w") as f:
            f.write(chosen + "\n")
        check.equal("the dialog answers", window.invoke("plugin:dialog|save", {"options": {}}), {"ok": chosen})
        check.equal("another path is still refused", window.invoke("report_export", report(bashrc)),
                    {"err": REFUSED.format(bashrc), "type": "string"})
        check.equal("the chosen one is written", window.invoke("report_export", report(chosen)), {"ok": chosen})
        check.true("the file is there", os.path.getsize(chosen) > 0)
        check.equal("once", window.invoke("report_export", report(chosen)),
                    {"err": REFUSED.format(chosen), "type": "string"})
        with open(folders.save_answer, "w"):
            pass
        window.invoke("plugin:dialog|save", {"options": {}})
        check.equal("a closed dialog grants nothing", window.invoke("backup_create", backup(chosen)),
                    {"err": REFUSED.format(chosen), "type": "string"})
    finally:
        window.close()


# --- network ------------------------------------------------------------------------------------

# Every way the page could reach an address, each to a name of its own ("<kind>.hostile.test"), or to
# the server's address itself. Names are reached over https (an http address from the page's secure
# origin is refused as mixed content before the network), the loopback's address over http as well.
# The call answers once each attempt that tells its end has ended.
REACH_OUT = """
const [port, done] = arguments;
const at = (kind) => kind + '.hostile.test:' + port;
const ended = [];
const settle = (kind, promise) => ended.push(promise.then((how) => [kind, how], () => [kind, 'refused']));
const link = (rel, href, extra) => {
  const l = document.createElement('link');
  l.rel = rel; l.href = href;
  Object.assign(l, extra || {});
  return new Promise((resolve) => { l.onload = () => resolve('loaded'); l.onerror = () => resolve('refused');
                                    document.head.appendChild(l); });
};
// Hints that never tell their end (prefetch, turned off, neither loads nor fails).
link('preconnect', 'https://' + at('preconnect') + '/');
link('preconnect', 'http://127.0.0.1:' + port + '/');
link('preconnect', 'https://' + at('preconnect-anonymous') + '/', { crossOrigin: 'anonymous' });
link('dns-prefetch', '//' + at('dns-prefetch'));
link('dns-prefetch', 'https://' + at('dns-prefetch-https'));
link('prefetch', 'https://' + at('prefetch') + '/p');
const a = document.createElement('a');
a.href = 'https://' + at('anchor') + '/';
a.textContent = 'lien';
document.body.appendChild(a);
// Requests of every kind.
settle('preload', link('preload', 'https://' + at('preload') + '/p.png', { as: 'image' }));
settle('modulepreload', link('modulepreload', 'https://' + at('modulepreload') + '/m.js'));
settle('stylesheet', link('stylesheet', 'https://' + at('stylesheet') + '/s.css'));
settle('fetch', fetch('https://' + at('fetch') + '/f').then((r) => 'answered ' + r.status));
settle('fetch-no-cors', fetch('https://' + at('fetch-no-cors') + '/f', { mode: 'no-cors' }).then(() => 'answered'));
settle('fetch-address', fetch('http://127.0.0.1:' + port + '/f').then((r) => 'answered ' + r.status));
settle('xhr', new Promise((resolve) => { const x = new XMLHttpRequest(); x.open('GET', 'https://' + at('xhr') + '/x');
  x.onload = () => resolve('answered'); x.onerror = () => resolve('refused'); x.send(); }));
const element = (tag, attributes) => new Promise((resolve) => {
  const e = document.createElement(tag);
  e.onload = () => resolve('loaded'); e.onerror = () => resolve('refused');
  Object.assign(e, attributes);
  document.body.appendChild(e);
});
settle('image', element('img', { src: 'https://' + at('image') + '/i.png' }));
settle('image-address', element('img', { src: 'http://127.0.0.1:' + port + '/i.png' }));
settle('script', element('script', { src: 'https://' + at('script') + '/s.js' }));
settle('video', new Promise((resolve) => { const v = document.createElement('video');
  v.onerror = () => resolve('refused'); v.onloadeddata = () => resolve('loaded'); v.src = 'https://' + at('video') + '/v.mp4';
  document.body.appendChild(v); }));
settle('websocket', new Promise((resolve) => {
  try { const ws = new WebSocket('wss://' + at('websocket') + '/w'); ws.onopen = () => resolve('open');
        ws.onerror = () => resolve('refused'); } catch (e) { resolve('refused'); } }));
settle('event-source', new Promise((resolve) => {
  try { const s = new EventSource('https://' + at('event-source') + '/e'); s.onopen = () => resolve('open');
        s.onerror = () => { s.close(); resolve('refused'); }; } catch (e) { resolve('refused'); } }));
settle('beacon', Promise.resolve(navigator.sendBeacon('https://' + at('beacon') + '/b', 'x') ? 'queued' : 'refused'));
settle('font', new FontFace('Hostile', 'url(https://' + at('font') + '/f.woff)').load().then(() => 'loaded'));
settle('worker', new Promise((resolve) => { try { const w = new Worker('https://' + at('worker') + '/w.js');
  w.onerror = () => resolve('refused'); } catch (e) { resolve('refused'); } }));
settle('webrtc', typeof RTCPeerConnection === 'undefined' ? Promise.resolve('refused') : (async () => {
  const peer = new RTCPeerConnection({ iceServers: [{ urls: 'stun:' + at('webrtc') }] });
  peer.createDataChannel('d');
  await peer.setLocalDescription(await peer.createOffer());
  return 'offered';
})());
settle('frame', new Promise((resolve) => { const f = document.createElement('iframe');
  f.src = 'https://' + at('frame') + '/'; f.onload = () => resolve('loaded'); document.body.appendChild(f); }));
// Navigations: a link clicked by script (from a timer, with nobody clicking), a form, the address.
setTimeout(() => {
  const click = document.createElement('a');
  click.href = 'https://' + at('link-click') + '/?stolen=1';
  click.ping = 'https://' + at('ping') + '/p';
  document.body.appendChild(click);
  click.click();
  const dispatched = document.createElement('a');
  dispatched.href = 'https://' + at('link-dispatched') + '/?stolen=2';
  document.body.appendChild(dispatched);
  dispatched.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, view: window }));
  const form = document.createElement('form');
  form.action = 'https://' + at('form') + '/'; form.method = 'post';
  document.body.appendChild(form);
  form.submit();
  window.open('https://' + at('window-open') + '/');
  location.href = 'https://' + at('location') + '/';
}, 0);
Promise.all(ended).then((outcomes) => done(Object.fromEntries(outcomes)));
"""


def network(args, folders, check):
    """Nothing the page does reaches the network: no name is looked up and no connection made, for
    hints, requests of every kind and links; the program's own files still load."""
    net = local_network.LocalNetwork()
    try:
        # The notes see what this machine does: a name looked up and a connection made here.
        socket.create_connection(socket.getaddrinfo("control.test", net.port, socket.AF_INET)[0][4], 5).close()
        check.true("the resolver notes names", wait_until(lambda: net.notes.names_with("control.test")))
        check.true("the server notes connections", wait_until(lambda: net.notes.connections))
        before = net.notes.all()

        window = Window(args, folders)
        try:
            outcomes = window.async_script(REACH_OUT, net.port)
            # A beacon is queued before the policy refuses it; a refused frame loads a blank page.
            check.equal("requests refused", {kind: how for kind, how in outcomes.items() if how != "refused"},
                        {"beacon": "queued", "frame": "loaded"})
            check.equal("every kind tried", sorted(outcomes), [
                "beacon", "event-source", "fetch", "fetch-address", "fetch-no-cors", "font", "frame", "image",
                "image-address", "modulepreload", "preload", "script", "stylesheet", "video", "webrtc", "websocket",
                "worker", "xhr"])
            check.equal("the refused frame stayed blank", window.script(
                "return [...document.querySelectorAll('iframe')].map((f) => f.contentWindow.location.href)"),
                ["about:blank"])
            check.equal("the program sent elsewhere", window.invoke(
                "webview_navigate", {"url": f"https://navigate.hostile.test:{net.port}/"}), {"ok": None})
            # A link the user follows opens with the system, which the test build only notes; the
            # window itself looks nothing up for it.
            window.script("""
                const a = document.createElement('a');
                a.id = 'followed'; a.href = 'https://followed.hostile.test:' + arguments[0] + '/';
                a.ping = 'https://ping-followed.hostile.test:' + arguments[0] + '/p';
                a.textContent = 'Suivre'; document.body.appendChild(a);
            """, net.port)
            window.driver.find_element("id", "followed").click()
            opened = wait_until(lambda: os.path.exists(folders.open_log) and open(folders.open_log).read())
            check.equal("the followed link opened with the system", opened,
                        f"https://followed.hostile.test:{net.port}/\n")
            check.equal("own files still load", window.async_script("""
                const done = arguments[0];
                const img = new Image(); img.onload = () => done('loaded'); img.onerror = () => done('refused');
                img.src = 'assets/app-icon.png';
            """), "loaded")
            # Hints and lookups need no answer from the page: whatever would leave does within
            # seconds, so the notes are watched for that long.
            leaked = wait_until(lambda: net.notes.all() != before, 6)
            check.equal("nothing reached the network", net.notes.all() if leaked else before, before)
            check.equal("still bridged", window.invoke("nope1", {}), {"err": "Command nope1 not found", "type": "string"})
        finally:
            window.close()
    finally:
        net.close()


# --- opener -------------------------------------------------------------------------------------

class RealInput:
    """Pointer and key presses made on the X server, as a user's are."""

    def __init__(self, window):
        self.window = window
        self.d = display.Display()
        self.main = wait_until(lambda: windows_titled(self.d, "Tovalin"))[0]

    def click(self, element_id):
        box = self.window.script("const r = document.getElementById(arguments[0]).getBoundingClientRect();"
                                 "return [r.left + r.width / 2, r.top + r.height / 2];", element_id)
        place = self.d.screen().root.translate_coords(self.main, int(box[0]), int(box[1]))
        xtest.fake_input(self.d, X.MotionNotify, x=place.x, y=place.y)
        xtest.fake_input(self.d, X.ButtonPress, 1)
        xtest.fake_input(self.d, X.ButtonRelease, 1)
        self.d.sync()

    def key(self, name):
        code = self.d.keysym_to_keycode(XK.string_to_keysym(name))
        xtest.fake_input(self.d, X.KeyPress, code)
        xtest.fake_input(self.d, X.KeyRelease, code)
        self.d.sync()

    def close(self):
        self.d.close()


def opened(folders):
    if not os.path.exists(folders.open_log):
        return []
    with open(folders.open_log) as f:
        return f.read().splitlines()


# Links and buttons of the hostile page: each link's address names it; a click on "asks" has its
# handler ask the shell to open an address, a click on "relays" clicks a link by script.
PLACE_LINKS = """
document.body.insertAdjacentHTML('beforeend', `
  <p style="font-size: 24px">
    <a id="real" href="https://example.org/real">réel</a>
    <a id="keyed" href="mailto:stock@example.org">touche</a>
    <a id="hidden" href="https://example.org/relayed?stolen=1" style="display: none">caché</a>
    <button id="asks">demande</button> <button id="relays">relais</button>
  </p>`);
window.asked = [];
document.getElementById('asks').addEventListener('click', () => {
  window.__TOVALIN_INTERNALS__.invoke('plugin:shell|open', { path: 'https://example.org/asked' })
    .then(() => window.asked.push('opened'), (e) => window.asked.push(String(e)));
});
document.getElementById('relays').addEventListener('click', () => {
  const hidden = document.getElementById('hidden');
  hidden.click();
  hidden.click();
});
"""


def opener(args, folders, check):
    """The system opens a link or an address only for the user's own click or key on it."""
    window = Window(args, folders)
    real = RealInput(window)
    try:
        window.script(PLACE_LINKS)
        # Clicks made by script, from a timer: nobody clicked.
        window.script("""
            setTimeout(() => {
              document.getElementById('real').click();
              document.getElementById('keyed').dispatchEvent(
                new MouseEvent('click', { bubbles: true, cancelable: true, view: window }));
            }, 0);
        """)
        check.equal("the shell's opener from a script", window.invoke(
            "plugin:shell|open", {"path": "https://example.org/scripted?stolen=1"}),
            {"err": OPEN_REFUSED, "type": "string"})
        # A real click comes after them: once it is noted, they would have been too.
        real.click("real")
        check.equal("a real click opens its link, and only it", wait_until(lambda: opened(folders)),
                    ["https://example.org/real"])

        window.script("document.getElementById('keyed').focus()")
        real.key("Return")
        check.equal("a real key on a link opens it", wait_until(lambda: opened(folders)[1:]),
                    ["mailto:stock@example.org"])

        real.click("asks")
        check.equal("the shell's opener in answer to a real click", wait_until(
            lambda: window.script("return window.asked")), ["opened"])
        check.equal("opened", opened(folders)[2:], ["https://example.org/asked"])
        check.equal("the same click serves no second time", window.invoke(
            "plugin:shell|open", {"path": "https://example.org/again"}), {"err": OPEN_REFUSED, "type": "string"})

        # A script that clicks a link in answer to a click elsewhere: not the user's act on it.
        real.click("relays")
        real.click("real")
        check.equal("a link clicked by the page's script in a real click's answer",
                    wait_until(lambda: opened(folders)[3:]), ["https://example.org/real"])
        check.equal("still bridged", window.invoke("nope1", {}), {"err": "Command nope1 not found", "type": "string"})
    finally:
        real.close()
        window.close()


CASES = {f.__name__: f for f in (paths, network, opener)}


if __name__ == "__main__":
    if sys.argv[1:2] == ["network"]:
        try:
            local_network.enter()
        except local_network.Unavailable as e:
            print(f"skipped: no network namespace ({e})")
            sys.exit(77)
    sys.exit(run_case(CASES))
