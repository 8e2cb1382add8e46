#!/usr/bin/python3
"""French whatever the system's locale, in the real window under en_US.UTF-8 and C.UTF-8: the
date fields (typed day first with real keys, a French calendar, local calendar days in a time zone
whose day is not UTC's), the movements' period and type asked of the back end, the inactivity
minutes, toasts at 1024 px; then the parts the toolkit draws: the context menu and the save
dialog, read from what the test build records and looked at on the X server. Screenshots go to
the artifacts folder.

# cases: screens_en_us screens_c native_en_us native_c
"""
import datetime
import json
import os
import sqlite3
import sys
import zoneinfo

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from Xlib import X, XK, display
from Xlib.ext import xtest

from app_stock import App, product_payload, start, under_locale
from harness import run_case
from waiting import wait_until
from window_close import windows_titled
from xshot import grab, write_png

ENGLISH = "en_US.UTF-8"
C_UTF8 = "C.UTF-8"
DAY = "2026-01-05"
DAY_MOVEMENTS, DAY_EXITS = 60, 20
TIMEOUT_KEY = "stock_idle_timeout_minutes"
EDIT_MENU = ["Couper", "Copier", "Coller", "Tout sélectionner"]

# The placeholder's text beside the room the field gives it.
PLACEHOLDER_FITS = """
const field = document.querySelector(arguments[0]);
const style = getComputedStyle(field);
const context = document.createElement('canvas').getContext('2d');
context.font = style.font;
const room = field.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
return { text: field.placeholder, width: context.measureText(field.placeholder).width, room };
"""

# The toast's box, and the form fields it covers (visible ones, in the window).
TOAST_COVERS = """
const toast = document.querySelector('[data-toast]');
if (!toast) return null;
const t = toast.getBoundingClientRect();
const covered = Array.from(document.querySelectorAll('input:not([type=hidden]), select, textarea'))
  .filter((f) => { const r = f.getBoundingClientRect();
                   return r.width > 0 && r.height > 0 && r.left < t.right && t.left < r.right && r.top < t.bottom && t.top < r.bottom; })
  .map((f) => f.name || f.id);
return { text: toast.innerText.trim(), place: [Math.round(t.left), Math.round(t.top)], covered, takesClicks: getComputedStyle(toast).pointerEvents !== 'none' };
"""


def settled(get, expected):
    """What get() gives once it gives `expected`, or at the end of the wait: the page draws a change
    on its own time after the event that made it."""
    return expected if wait_until(lambda: get() == expected) else get()


def day_first(iso):
    year, month, day = iso.split("-")
    return f"{day}/{month}/{year}"


def zone_off_utc_day():
    """A time zone whose calendar day is not UTC's now: far east of UTC in UTC's afternoon, far
    west of it in UTC's morning."""
    return "Etc/GMT-14" if datetime.datetime.now(datetime.timezone.utc).hour >= 12 else "Etc/GMT+12"


def local_today(zone):
    return datetime.datetime.now(zoneinfo.ZoneInfo(zone)).date()


class Screen:
    """The X server's side of the window: real clicks and keys, and pictures with the toolkit's
    menus and dialogs in them."""

    def __init__(self, app):
        self.app = app
        self.d = display.Display()
        # A dialog or a menu may go between a look at it and a key sent to it.
        self.d.set_error_handler(lambda error, request: None)
        self.root = self.d.screen().root
        self.main = wait_until(lambda: windows_titled(self.d, "Tovalin"))[0]

    def at(self, selector):
        rect = self.app.find(selector).rect
        place = self.root.translate_coords(self.main, int(rect["x"] + min(rect["width"] / 2, 40)),
                                           int(rect["y"] + rect["height"] / 2))
        return place.x, place.y

    def click(self, selector, button):
        x, y = self.at(selector)
        xtest.fake_input(self.d, X.MotionNotify, x=x, y=y)
        xtest.fake_input(self.d, X.ButtonPress, button)
        xtest.fake_input(self.d, X.ButtonRelease, button)
        self.d.sync()

    def key(self, name, window=None):
        if window is not None:
            self.d.set_input_focus(window, X.RevertToParent, X.CurrentTime)
        code = self.d.keysym_to_keycode(XK.string_to_keysym(name))
        xtest.fake_input(self.d, X.KeyPress, code)
        xtest.fake_input(self.d, X.KeyRelease, code)
        self.d.sync()

    def press_until(self, name, done, window=None):
        """Presses the key until `done()`: a window takes keys only once it has drawn itself."""
        def pressed():
            if done():
                return True
            self.key(name, window)
            return done()
        return wait_until(pressed, 30)

    def menu_shown(self):
        """Whether a popup menu is on the screen (GTK gives its window the popup menu type)."""
        kind = self.d.intern_atom("_NET_WM_WINDOW_TYPE")
        popup = self.d.intern_atom("_NET_WM_WINDOW_TYPE_POPUP_MENU")
        for window in self.root.query_tree().children:
            try:
                types = window.get_full_property(kind, X.AnyPropertyType)
                if types and popup in types.value and window.get_attributes().map_state == X.IsViewable:
                    return True
            except Exception:  # a window that went away meanwhile
                continue
        return False

    def shot(self, name):
        if not self.app.artifacts:
            return
        os.makedirs(self.app.artifacts, exist_ok=True)
        geometry = self.root.get_geometry()
        write_png(os.path.join(self.app.artifacts, name + ".png"), *grab(self.root, geometry.width, geometry.height))

    def close(self):
        self.d.close()


def lines_of(path, count):
    """The first `count` JSON lines of the file, once it holds them."""
    def read():
        if not os.path.exists(path):
            return None
        with open(path) as f:
            lines = f.readlines()
        return [json.loads(line) for line in lines[:count]] if len(lines) >= count else None
    return wait_until(read, 30)


def seed_day(folders, product):
    """60 movements dated 2026-01-05 (every third an exit), then 60 later ones of other days."""
    with sqlite3.connect(os.path.join(folders.data_dir, "stock.db")) as db:
        db.executemany(
            "INSERT INTO stock_movements (product_id, movement_type, quantity, movement_date, beneficiary_id, motif,"
            " user_id, created_at) VALUES (?, ?, 1, ?, ?, ?, 1, ?)",
            [(product, "sortie" if i % 3 == 0 else "entree", DAY, 1 if i % 3 == 0 else None,
              "Atelier" if i % 3 == 0 else None, f"2026-01-05 08:{i // 60:02d}:{i % 60:02d}")
             for i in range(DAY_MOVEMENTS)]
            + [(product, "entree", f"2026-02-{1 + i % 20:02d}", None, None, f"2026-02-01 09:{i // 60:02d}:{i % 60:02d}")
               for i in range(60)])


def screens(args, folders, check, locale_name, case):
    under_locale(folders, locale_name)
    zone = zone_off_utc_day()
    folders.env["TZ"] = zone
    # Pictures from the X server, as users see the window (no compositing).
    folders.env.pop("TOVALIN_TEST_COMPOSITING", None)
    app, token, category = start(args, folders, case)
    try:
        product = app.command("product_create", product_payload(token, category, "PAP-A4", "Papier A4"))
        seed_day(folders, product)
        check.true("signed in", app.sign_in())
        app.driver.set_window_size(1024, 768)
        app.window.wait_until(lambda: app.window.script("return innerWidth") == 1024)
        app.go("/movements")
        app.window.wait_until(lambda: app.find("[data-count]").text.strip() == "50")

        # The forms propose the local day, written day first, in a zone where it is not UTC's.
        app.click("[data-open-entree]")
        today = local_today(zone)
        shown = settled(lambda: app.find("input[name=entreeDate]").get_attribute("value"), day_first(today.isoformat()))
        utc_today = datetime.datetime.now(datetime.timezone.utc).date()
        check.true(f"the zone {zone} has another day than UTC ({today}, {utc_today})", today != utc_today)
        check.equal("the entry form proposes the local day, day first", shown, day_first(today.isoformat()))
        check.equal("the field says what to type", app.find("input[name=entreeDate]").get_attribute("placeholder"),
                    "jj/mm/aaaa")

        # The calendar: French month and days, Monday first, today marked; a day chosen is taken.
        app.click("[data-entree-form] [data-date-calendar]")
        month = app.find("[data-date-month]").text.strip()
        months = ["janvier", "février", "mars", "avril", "mai", "juin", "juillet", "août", "septembre",
                  "octobre", "novembre", "décembre"]
        check.equal("the calendar's month", month, f"{months[today.month - 1]} {today.year}")
        check.equal("its days, Monday first", [d.text for d in app.driver.find_elements(
            By.CSS_SELECTOR, "[data-date-weekdays] span")], ["lu", "ma", "me", "je", "ve", "sa", "di"])
        check.equal("today marked", app.find("[data-date-panel] [aria-current=date]").get_attribute("data-date"),
                    today.isoformat())
        app.shot("calendar")
        first = today.replace(day=1).isoformat()
        app.click(f"[data-date-panel] [data-date='{first}']")
        check.equal("a day chosen in the calendar",
                    settled(lambda: app.find("input[name=entreeDate]").get_attribute("value"), day_first(first)),
                    day_first(first))
        app.window.script("Array.from(document.querySelectorAll('[data-entree-form] button'))"
                          ".find((b) => b.textContent.trim() === 'Annuler').click()")

        # The period typed with real keys, day first; its latest 50 come from the back end, and the
        # type narrows them there too.
        app.find("input[name=filterFromDate]").send_keys("05012026")
        app.find("input[name=filterToDate]").send_keys(day_first(DAY))
        typed = lambda: [app.find(f"input[name={n}]").get_attribute("value") for n in ("filterFromDate", "filterToDate")]
        check.equal("the dates typed, shown day first", settled(typed, [day_first(DAY)] * 2), [day_first(DAY)] * 2)
        dates_shown = "return Array.from(document.querySelectorAll('[data-movement] td:first-child')).map((c) => c.textContent.trim())"
        check.true("the day's latest 50, though 60 later movements stand in the ledger",
                   wait_until(lambda: app.find("[data-count]").text.strip() == "50"
                              and app.window.script(dates_shown) == [DAY] * 50))
        app.window.script("Array.from(document.querySelectorAll('button')).find((b) => b.textContent.trim() === 'Sorties').click()")
        check.true(f"the day's {DAY_EXITS} exits",
                   wait_until(lambda: app.find("[data-count]").text.strip() == str(DAY_EXITS)
                              and app.find("[data-total-sorties]").text.strip() == str(DAY_EXITS)))
        app.shot("period-filter")

        # "7 j" ends on the local day.
        app.window.script("Array.from(document.querySelectorAll('button')).find((b) => b.textContent.trim() === '7 j').click()")
        week = [day_first((today - datetime.timedelta(days=6)).isoformat()), day_first(today.isoformat())]
        check.equal("7 days up to the local day", settled(typed, week), week)

        fits = app.window.script(PLACEHOLDER_FITS, "input[name=filterSearch]")
        check.true(f"the search's placeholder is whole at 1024 px ({fits})", fits["width"] <= fits["room"])
        app.shot("movements-1024")

        # The inactivity minutes: "2,5" kept as 3; 0 and a text refused, the stored value kept.
        app.go("/settings")
        minutes = "input[name=idleTimeoutMinutes]"

        def leave_minutes(typed):
            field = app.find(minutes)
            field.send_keys(Keys.CONTROL, "a")
            field.send_keys(Keys.BACK_SPACE)
            field.send_keys(typed + Keys.TAB)

        def stored():
            return app.window.script("return localStorage.getItem(arguments[0])", TIMEOUT_KEY)

        def toast_says(text):
            return wait_until(lambda: (app.window.script(TOAST_COVERS) or {}).get("text", "").endswith(text))

        leave_minutes("2,5")
        check.true("2,5 kept", toast_says("Durée d’inactivité mise à jour."))
        check.equal("2,5 stored as 3 minutes", settled(stored, "3"), "3")
        for typed in ("0", "vingt", ""):
            leave_minutes(typed)
            check.true(f"{typed!r} refused with the field's message",
                       toast_says("La durée d’inactivité doit être un nombre de minutes de 1 à 480 : elle reste de 3 min."))
            check.equal(f"{typed!r}: the stored value kept", stored(), "3")
        app.shot("timeout-refused")

        # A toast at 1024 px covers no field and takes no click: the display name at the bottom of
        # the window stays reachable while it shows.
        # Once the lists and the account are in, nothing moves: the field stands at the window's foot.
        app.window.wait_until(lambda: "Bureau Centrale" in app.text() and "Service technique" in app.text()
                              and app.find("#adminUser").get_attribute("value") == "admin")
        app.window.script("document.querySelector('#adminDisplay').scrollIntoView({ block: 'end' })")
        app.window.script("Array.from(document.querySelectorAll('button')).find((b) => b.textContent.includes('Mettre à jour le compte')).click()")
        check.true("the toast shows", toast_says("Aucune modification sur le compte."))
        # The toast is drawn, then placed where it covers nothing.
        placed = wait_until(lambda: (lambda t: t and not t["covered"] and t)(app.window.script(TOAST_COVERS)))
        toast = placed or app.window.script(TOAST_COVERS) or {"covered": None, "place": None, "takesClicks": None}
        check.equal(f"the toast covers no field (at {toast['place']})", toast["covered"], [])
        check.true("the toast takes no click", not toast["takesClicks"])
        app.find("#adminDisplay").click()
        app.find("#adminDisplay").send_keys(" bis")
        check.equal("the field under the toast's corner took the click and the keys",
                    settled(lambda: app.window.script("return [document.activeElement.id, document.activeElement.value]"),
                            ["adminDisplay", " bis"]), ["adminDisplay", " bis"])
        app.shot("toast-1024")
    finally:
        app.close()


def native(args, folders, check, locale_name, case):
    under_locale(folders, locale_name)
    folders.env.pop("TOVALIN_TEST_COMPOSITING", None)
    # The toolkit's own save dialog, not the tests' answer file.
    del folders.env["TOVALIN_TEST_SAVE_DIALOG"]
    menus = os.path.join(folders.root, "menus")
    dialogs = os.path.join(folders.root, "dialogs")
    folders.env["TOVALIN_TEST_CONTEXT_MENU_LOG"] = menus
    folders.env["TOVALIN_TEST_DIALOG_LOG"] = dialogs
    app, token, category = start(args, folders, case)
    screen = None
    try:
        app.command("product_create", product_payload(token, category, "PAP-A4", "Papier A4"))
        check.true("signed in", app.sign_in())
        screen = Screen(app)
        app.go("/movements")
        app.click("[data-open-entree]")
        reference = "input[name=entreeReference]"
        app.find(reference).send_keys("Facture 12")
        app.fill("input[name=entreeQuantity]", "7")

        def menu(selector, shown):
            """Right-clicks; the items the menu shows, once it is on the screen (when it has any)."""
            screen.click(selector, 3)
            items = lines_of(menus, shown)[shown - 1]["items"]
            if items:
                check.true(f"menu {shown} on the screen", wait_until(screen.menu_shown))
            return [item["label"] for item in items], {item["label"]: item["enabled"] for item in items}

        def close_menu():
            wait_until(lambda: not screen.menu_shown() or screen.key("Escape"))
            check.true("the menu closed", wait_until(lambda: not screen.menu_shown()))

        # In a field: the four edit actions, in French, Couper and Copier greyed without a selection.
        app.window.script("const f = document.querySelector(arguments[0]); f.focus(); f.setSelectionRange(f.value.length, f.value.length)", reference)
        labels, enabled = menu(reference, 1)
        check.equal("a field's menu", labels, EDIT_MENU)
        check.equal("without a selection", [enabled[name] for name in EDIT_MENU[:2]] + [enabled["Tout sélectionner"]],
                    [False, False, True])
        screen.shot("context-menu-field")
        close_menu()

        # With the text selected, "Couper" takes it and "Coller" gives it back.
        app.find(reference).send_keys(Keys.CONTROL, "a")
        labels, enabled = menu(reference, 2)
        check.equal("with a selection", [enabled[name] for name in EDIT_MENU[:2]], [True, True])
        screen.key("Down")
        screen.key("Return")
        check.true("the menu went with the choice", wait_until(lambda: not screen.menu_shown()))
        check.true("Couper cut the text", wait_until(lambda: app.find(reference).get_attribute("value") == ""))
        menu(reference, 3)
        for _ in range(3):
            screen.key("Down")
        screen.key("Return")
        check.true("the menu went with the choice", wait_until(lambda: not screen.menu_shown()))
        check.true("Coller pasted it back", wait_until(lambda: app.find(reference).get_attribute("value") == "Facture 12"))

        # On the page: no menu at all, so nothing reloads the form being filled.
        labels, _ = menu("h2", 4)
        check.equal("no menu on the page", labels, [])
        check.true("none on the screen", not screen.menu_shown())
        screen.shot("context-menu-page")
        check.equal("the form and its quantity are still there",
                    app.find("input[name=entreeQuantity]").get_attribute("value"), "7")

        # The export's save dialog: French words, in exports/, with the suggested name.
        exports = os.path.join(folders.data_dir, "exports")
        app.go("/reports")
        app.window.script("Array.from(document.querySelectorAll('button')).find((b) => b.textContent.includes('Exporter')).click()")
        dialog = wait_until(lambda: windows_titled(screen.d, "Enregistrer l’export"), 30)
        check.true("the export's dialog shows", dialog)
        record = lines_of(dialogs, 1)[0]
        check.equal("it opens in the exports folder", record["folder"], exports)
        check.true(f"with the suggested name ({record['entries']})",
                   any(e.startswith("report-movements-") and e.endswith(".csv") for e in record["entries"]))
        words = set(record["labels"])
        for french in ("Annuler", "Enregistrer", "Autres emplacements", "Dossier personnel"):
            check.true(f"the dialog says {french!r}", french in words)
        for english in ("Cancel", "Save", "Name", "Other Locations", "Home"):
            check.true(f"the dialog does not say {english!r}", english not in words)
        screen.shot("save-dialog-export")
        saved = "Export enregistré : " + os.path.join(exports, "report-movements-")
        for window in dialog or []:
            screen.press_until("Return", lambda: not windows_titled(screen.d, "Enregistrer l’export"), window)
        check.true("Enter saves the export there", app.wait_text(saved, 30))
        check.equal("one report in exports/", len([f for f in os.listdir(exports) if f.endswith(".csv")]), 1)

        # The backup's dialog: the same words, in backups/; closed without a choice.
        app.window.script("Array.from(document.querySelectorAll('button')).find((b) => b.textContent.includes('Nouvelle sauvegarde')).click()")
        dialog = wait_until(lambda: windows_titled(screen.d, "Enregistrer la sauvegarde"), 30)
        record = lines_of(dialogs, 2)[1]
        check.equal("the backup's dialog opens in the backups folder", record["folder"],
                    os.path.join(folders.data_dir, "backups"))
        check.true("in French", "Annuler" in record["labels"] and "Cancel" not in record["labels"])
        for window in dialog or []:
            screen.press_until("Escape", lambda: not windows_titled(screen.d, "Enregistrer la sauvegarde"), window)
        check.true("closed without a choice", not windows_titled(screen.d, "Enregistrer la sauvegarde"))
    finally:
        if screen:
            screen.close()
        app.close()


CASES = {
    "screens_en_us": lambda args, folders, check: screens(args, folders, check, ENGLISH, "screens_en_us"),
    "screens_c": lambda args, folders, check: screens(args, folders, check, C_UTF8, "screens_c"),
    "native_en_us": lambda args, folders, check: native(args, folders, check, ENGLISH, "native_en_us"),
    "native_c": lambda args, folders, check: native(args, folders, check, C_UTF8, "native_c"),
}


if __name__ == "__main__":
    sys.exit(run_case(CASES))
