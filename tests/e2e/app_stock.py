#!/usr/bin/python3
"""Journeys through the stock screens in the real window: products, movements and the home screen.
Screenshots of each screen are written to the artifacts folder.

# cases: stock_journey search_and_pickers empty_dates product_addresses home_many_alerts decimals_c_locale decimals_fr_locale movements_at_scale pictures_too_large
"""
import base64
import json
import os
import random
import sqlite3
import subprocess
import sys
import time

from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select

import pixels
from Xlib import display
from waiting import wait_until
from harness import Window, run_case
from window_close import windows_titled
from xshot import grab, write_png

WINDOW_TITLE = "Tovalin"
USERNAME = "admin"
PASSWORD = "secret-e2e"
SHORTAGE = "Stock insuffisant. Disponible : 10, demandé : 15."
DUPLICATE = "Un produit avec ce code existe déjà. Veuillez choisir un autre code."
# An 8×8 red PNG picture.
PICTURE = base64.b64decode("iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAEUlEQVR42mM4YaOBFTEMLQkAdntLAWbUZrkAAAAASUVORK5CYII=")

# The row of the products list whose name is the argument: its stock badge and picture, or null.
PRODUCT_ROW = """
const row = Array.from(document.querySelectorAll('[data-product]'))
  .find((r) => r.querySelector('a') && r.querySelector('a').textContent.trim() === arguments[0]);
if (!row) return null;
const img = row.querySelector('img[alt="Image produit"]');
return { stock: row.querySelector('[data-stock]').textContent.trim(), picture: img ? img.getAttribute('src') : null };
"""


def start(args, folders, case):
    """The window with the administrator, one category, supplier and beneficiary; signed in."""
    app = App(args, folders, case)
    app.command("create_initial_admin", {"payload": {"username": USERNAME, "password": PASSWORD,
                                                     "display_name": None}})
    token = app.command("login", {"payload": {"username": USERNAME, "password": PASSWORD}})["token"]
    category = app.command("category_create", {"payload": {"token": token, "code": "PAP", "name": "Papeterie"}})
    app.command("supplier_create", {"payload": {"token": token, "code": "F1", "name": "Bureau Centrale"}})
    app.command("beneficiary_create", {"payload": {"token": token, "code": "B1", "name": "Service technique"}})
    return app, token, category


def stocked_products(app, token, category, products, quantity):
    """Creates the (code, name) products, each with an entry of `quantity`."""
    for code, name in products:
        product = app.command("product_create", product_payload(token, category, code, name))
        app.command("movement_entree", {"payload": {"token": token, "product_id": product, "quantity": quantity,
                                                    "movement_date": "2026-01-05"}})


def product_payload(token, category, code, name, minimum=0):
    return {"payload": {"token": token, "code": code, "name": name, "category_id": category, "unit": "piece",
                        "stock_minimum": minimum}}

# Each address's screen, by the element it alone draws.
SCREENS = {"/": "app-home", "/products": "app-products-list", "/movements": "app-movements-list",
           "/reports": "app-reports-page", "/settings": "app-settings-page"}


def screen_of(path):
    return "app-product-form" if path.startswith("/products/") else SCREENS[path]


class App:
    """The application's window with the helpers the journeys need."""

    def __init__(self, args, folders, case="stock_journey"):
        self.window = Window(args, folders, ready=Window.APP_READY)
        self.driver = self.window.driver
        self.artifacts = os.path.join(args.artifacts, case) if args.artifacts else None
        self.composited = "TOVALIN_TEST_COMPOSITING" in folders.env

    def command(self, cmd, args=None):
        reply = self.window.invoke(cmd, args)
        if "err" in reply:
            raise AssertionError(f"{cmd} failed: {reply['err']}")
        return reply["ok"]

    def go(self, path):
        """Goes to #path and waits for the screen it leads to, by the element that screen alone
        draws: what the screen being left still shows (an error text both lists have) is not
        taken for the new one's."""
        self.window.show(path.lstrip("/"), screen_of(path))

    def text(self):
        return self.window.script("return document.body.innerText")

    def wait_text(self, text, seconds=60):
        return wait_until(lambda: text in self.text(), seconds)

    def find(self, selector):
        """The first element of the selector that the user sees: a form closed stays in the page,
        hidden."""
        return self.window.wait_until(lambda: next(
            (e for e in self.driver.find_elements(By.CSS_SELECTOR, selector) if e.is_displayed()), None))

    def shown(self, selector):
        """Whether the user sees an element of the selector now."""
        return any(e.is_displayed() for e in self.driver.find_elements(By.CSS_SELECTOR, selector))

    def fill(self, selector, value):
        # A field can be drawn anew between being found and filled (a screen while the first
        # navigation settles): it is then found and filled again, as a user would retry.
        for attempt in range(3):
            try:
                self.window.type_into(self.find(selector), value)
                return
            except StaleElementReferenceException:
                if attempt == 2:
                    raise

    def choose(self, selector, label):
        self.window.wait_until(lambda: label in [o.text for o in Select(self.find(selector)).options])
        Select(self.find(selector)).select_by_visible_text(label)

    def choose_picture(self, file_name):
        """Gives the product form's picture input the test picture, as if chosen in the file dialog."""
        self.window.script("""
            const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
            const transfer = new DataTransfer();
            transfer.items.add(new File([bytes], arguments[1], { type: 'image/png' }));
            const input = document.querySelector('[data-image-input]');
            input.files = transfer.files;
            input.dispatchEvent(new Event('change'));
        """, base64.b64encode(PICTURE).decode(), file_name)

    def click(self, selector):
        self.find(selector).click()

    def record_entry(self, product, quantity):
        """Records an entry through the movements screen's form; true once the screen says so."""
        self.click("[data-open-entree]")
        self.choose("select[name=entreeProduct]", product)
        self.fill("input[name=entreeQuantity]", quantity)
        self.click("[data-save-entree]")
        return self.wait_text("Entrée enregistrée avec succès.")

    def shot(self, name):
        if not self.artifacts:
            return
        # The window paints on its own time: wait for two frames so the picture shows the page as it is.
        self.window.settled()
        os.makedirs(self.artifacts, exist_ok=True)
        path = os.path.join(self.artifacts, name + ".png")
        if self.composited:
            self.driver.save_screenshot(path)
            return
        # Without compositing WebDriver's screenshot never comes: the picture is the X server's.
        x = display.Display()
        try:
            write_png(path, *grab(wait_until(lambda: windows_titled(x, WINDOW_TITLE))[0]))
        finally:
            x.close()

    def answer_confirmation(self, selector, accept):
        """Clicks a button that asks for confirmation and answers the page's question."""
        self.window.script("const b = document.querySelector(arguments[0]); setTimeout(() => b.click())", selector)

        def question():
            try:
                return self.driver.switch_to.alert
            except Exception:  # no question shown yet
                return None
        alert = self.window.wait_until(question)
        text = alert.text
        alert.accept() if accept else alert.dismiss()
        return text

    def product_row(self, name):
        return self.window.wait_until(lambda: self.window.script(PRODUCT_ROW, name))

    def sign_in(self):
        """Signs in through the sign-in screen; answers the home screen that follows, or None."""
        self.window.sign_in(USERNAME, PASSWORD)
        return self.window.signed_in()

    def shown_choice(self, selector):
        """The text the picker shows as chosen, or None when it shows none."""
        return self.window.script(
            "const s = document.querySelector(arguments[0]);"
            "return s && s.selectedIndex >= 0 ? s.options[s.selectedIndex].textContent.trim() : null;", selector)

    def form_unsent(self, kind):
        """Whether the entry or the exit form ("entree", "sortie") is open and not saving, once the
        page has handled the keys typed so far (WebDriver's typing returns once it has) and drawn
        their effect. A save marks its form saving in the key's own handling, until its answer,
        which closes the form: a save that began shows one or the other."""
        self.window.settled()
        return self.window.script(
            "const form = document.querySelector(`[data-${arguments[0]}-form]`);"
            "const save = document.querySelector(`[data-save-${arguments[0]}]`);"
            "return !!form && !!save && !save.disabled;", kind)

    def movements(self):
        return self.command("movements_list", {"productId": None, "limit": 100})

    def date_ink(self, selector):
        """Dark (normal text) and muted (placeholder) pixels drawn in a date field, focus gone."""
        self.window.script("document.activeElement && document.activeElement.blur()")
        self.window.settled()
        # The window's picture, cut to the field: pictures of one element come out blank here.
        rect = self.find(selector).rect
        picture = self.driver.get_screenshot_as_png()
        return pixels.count_in(picture, rect, pixels.dark, pixels.muted)

    def empty_date_field(self, selector):
        """Empties a date field as a user does: into the field, all of it selected, one Backspace."""
        field = self.find(selector)
        self.window.script("arguments[0].focus()", field)
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys(Keys.BACK_SPACE)

    def close(self):
        self.window.close()


def stock_journey(args, folders, check):
    app = App(args, folders)
    try:
        # Reference data through the commands.
        app.command("create_initial_admin", {"payload": {"username": USERNAME, "password": PASSWORD,
                                                         "display_name": None}})
        token = app.command("login", {"payload": {"username": USERNAME, "password": PASSWORD}})["token"]
        app.command("category_create", {"payload": {"token": token, "code": "PAP", "name": "Papeterie"}})
        app.command("supplier_create", {"payload": {"token": token, "code": "F1", "name": "Bureau Centrale"}})
        app.command("beneficiary_create", {"payload": {"token": token, "code": "B1", "name": "Service technique"}})

        # Sign in through the screen.
        check.true("home screen after sign-in", app.sign_in())
        app.shot("home-empty")

        # A product with a picture.
        app.go("/products/new")
        app.choose("select[name=category]", "Papeterie")
        app.fill("input[name=code]", "PAP-A4")
        app.fill("input[name=name]", "Papier A4")
        app.fill("input[name=stock_minimum]", "8")
        app.choose_picture("papier.png")
        check.true("picture previewed", app.find('img[alt="Aperçu"]'))
        app.shot("product-form")
        app.click("[data-submit]")
        check.true("back on the list", wait_until(lambda: app.driver.current_url.endswith("#/products")))
        row = app.product_row("Papier A4")
        check.equal("listed with its stock", row["stock"], "0 piece")
        check.equal("listed with its picture", row["picture"], "data:image/png;base64," + base64.b64encode(PICTURE).decode())
        app.shot("products-list")

        # A duplicate code.
        app.go("/products/new")
        app.choose("select[name=category]", "Papeterie")
        app.fill("input[name=code]", "PAP-A4")
        app.fill("input[name=name]", "Autre papier")
        app.click("[data-submit]")
        check.equal("duplicate code refused", app.find("[data-error]").text.strip(), DUPLICATE)
        app.shot("product-form-duplicate")

        # The entry form opens and closes in place: the same form, shown, then hidden.
        app.go("/movements")
        app.find("[data-open-entree]")
        entry_form = app.driver.find_element(By.CSS_SELECTOR, "[data-entree-form]")
        check.true("the entry form starts closed", not entry_form.is_displayed())
        app.click("[data-open-entree]")
        check.true("Nouvelle entrée opens it", app.window.wait_until(entry_form.is_displayed))
        next(b for b in app.driver.find_elements(By.CSS_SELECTOR, "[data-entree-form] button[type=button]")
             if b.text.strip() == "Annuler").click()
        check.true("Annuler closes it", app.window.wait_until(lambda: not entry_form.is_displayed()))
        check.equal("it stays in the page", app.driver.find_element(By.CSS_SELECTOR, "[data-entree-form]"), entry_form)

        # Entry of 10, exit of 15 refused, exit of 4 accepted.
        check.true("entry recorded", app.record_entry("PAP-A4 — Papier A4", "10"))
        app.click("[data-open-sortie]")
        app.choose("select[name=sortieProduct]", "PAP-A4 — Papier A4 (stock: 10)")
        app.fill("input[name=sortieQuantity]", "15")
        app.fill("input[name=sortieMotif]", "Atelier")
        app.click("[data-save-sortie]")
        check.equal("exit of 15 refused", app.find("[data-sortie-error]").text.strip(), SHORTAGE)
        app.shot("movements-exit-refused")
        app.fill("input[name=sortieQuantity]", "4")
        app.click("[data-save-sortie]")
        check.true("exit recorded", app.wait_text("Sortie enregistrée avec succès."))
        app.go("/products")
        check.true("stock reads 6", wait_until(lambda: (app.product_row("Papier A4") or {}).get("stock") == "6 piece"))

        # The home screen lists the product under its minimum (6 < 8).
        app.go("/")
        alert = wait_until(lambda: app.window.script(
            "const a = document.querySelector('[data-alert]'); return a && a.innerText"))
        check.true("home shows the product under its minimum", "Papier A4" in alert and "6 / 8" in alert)
        app.shot("home")

        # Cancelling the exit: Cancel at the question changes nothing; OK restores the stock.
        app.go("/movements")
        exit_button = "[data-movement] [data-invalidate]"  # the exit is the most recent row
        app.find(exit_button)
        question = app.answer_confirmation(exit_button, accept=False)
        check.equal("question asked", question,
                    "Invalider ce mouvement ? Il ne comptera plus dans le stock. Cette action est irréversible.")
        check.equal("nothing cancelled after Cancel", app.window.script(
            "return document.querySelectorAll('[data-invalidate]').length"), 2)
        app.go("/products")
        check.true("stock still 6", wait_until(lambda: (app.product_row("Papier A4") or {}).get("stock") == "6 piece"))
        app.go("/movements")
        app.find(exit_button)
        app.answer_confirmation(exit_button, accept=True)
        check.true("cancellation shown", app.wait_text("Mouvement invalidé.") and app.wait_text("Annulé"))
        app.shot("movements")
        app.go("/products")
        check.true("stock restored to 10",
                   wait_until(lambda: (app.product_row("Papier A4") or {}).get("stock") == "10 piece"))
        app.go("/")
        check.true("no longer under its minimum", app.wait_text("Aucun produit sous le minimum pour l'instant."))
    finally:
        app.close()


def search_and_pickers(args, folders, check):
    """Enter in a search box records nothing; a save records the product the picker shows, whatever
    the search hides."""
    app, token, category = start(args, folders, "search_and_pickers")
    try:
        stocked_products(app, token, category, (("CAR-01", "Cartouche noire"), ("PAP-A3", "Papier A3")), 50)
        check.true("signed in", app.sign_in())
        app.go("/movements")
        recorded = len(app.movements())

        # Enter in each search box: nothing is recorded, the forms stay open.
        app.fill("input[name=filterSearch]", "A3" + Keys.ENTER)
        app.click("[data-open-entree]")
        app.choose("select[name=entreeProduct]", "CAR-01 — Cartouche noire")
        app.fill("input[name=entreeQuantity]", "3")
        app.fill("input[name=entreeSearch]", "A3" + Keys.ENTER)
        check.true("Enter in the entry's search: the form neither saves nor closes", app.form_unsent("entree"))
        app.shot("entry-search-hides-chosen")
        app.click("[data-open-sortie]")
        app.choose("select[name=sortieProduct]", "CAR-01 — Cartouche noire (stock: 50)")
        app.fill("input[name=sortieMotif]", "Atelier")
        app.fill("input[name=sortieSearch]", "A3" + Keys.ENTER)
        check.true("Enter in the exit's search: the form neither saves nor closes", app.form_unsent("sortie"))
        check.equal("Enter in a search box records nothing", len(app.movements()), recorded)
        check.true("the exit form stays open", app.shown("[data-sortie-form]"))
        check.true("no success said", "enregistrée avec succès" not in app.text())

        # With the search hiding nothing, everything but the chosen one, or everything, the picker
        # shows the chosen product and a save records exactly that one.
        rows = [
            ("entry, nothing hidden", "entree", "", None, "CAR-01"),
            ("entry, everything hidden", "entree", "zzz", None, "CAR-01"),
            ("exit, the chosen one hidden by the search", "sortie", "A3", None, "CAR-01"),
            ("exit, chosen among the search's results", "sortie", "A3", "PAP-A3 — Papier A3 (stock: 50)", "PAP-A3"),
            ("exit, everything hidden", "sortie", "zzz", None, "PAP-A3"),
        ]
        for name, kind, search, pick, code in rows:
            app.click(f"[data-open-{kind}]")
            picker = f"select[name={kind}Product]"
            app.fill(f"input[name={kind}Search]", search)
            if pick:
                app.choose(picker, pick)
            if kind == "sortie":
                app.fill("input[name=sortieMotif]", "Atelier")
            shown = app.shown_choice(picker)
            before = len(app.movements())
            app.click(f"[data-save-{kind}]")
            check.true(f"{name}: saved", wait_until(lambda: len(app.movements()) == before + 1))
            latest = app.movements()[0]
            check.true(f"{name}: records what the picker shows ({shown})",
                       shown is not None and shown.startswith(f"{latest['product_code']} — {latest['product_name']}"))
            check.equal(f"{name}: the product chosen", latest["product_code"], code)

        # Enter in a field of the form's own values still records.
        app.click("[data-open-entree]")
        before = len(app.movements())
        app.fill("input[name=entreeQuantity]", "2" + Keys.ENTER)
        check.true("Enter in the quantity records the entry", wait_until(lambda: len(app.movements()) == before + 1))
        app.shot("movements-after-saves")
    finally:
        app.close()


def empty_dates(args, folders, check):
    """An empty date field looks empty: no date drawn in the screens' ink, a muted placeholder."""
    app, token, category = start(args, folders, "empty_dates")
    try:
        app.command("product_create", product_payload(token, category, "PAP-A4", "Papier A4"))
        check.true("signed in", app.sign_in())
        app.go("/movements")
        app.find("[data-count]")

        def looks(name, selector, empty):
            # The window paints on its own time: the field's picture is taken again until it shows
            # what is expected (each step changes what the field shows), or the wait ends.
            seen = []

            def as_expected():
                seen[:] = app.date_ink(selector)
                ink, placeholder = seen
                return ink == 0 and placeholder > 20 if empty else ink > 20
            wait_until(as_expected)
            ink, placeholder = seen
            if empty:
                check.true(f"{name} looks empty (no date drawn: {ink} dark pixels)", ink == 0)
                check.true(f"{name} shows its placeholder ({placeholder} muted pixels)", placeholder > 20)
            else:
                check.true(f"{name} shows its date ({ink} dark pixels)", ink > 20)

        filters = ("input[name=filterFromDate]", "input[name=filterToDate]")
        for selector in filters:
            looks(f"empty filter {selector}", selector, True)
        app.shot("movements-filters-empty")
        app.window.script("Array.from(document.querySelectorAll('button')).find((b) => b.textContent.trim() === '7 j').click()")
        for selector in filters:
            looks(f"filter set by 7 j {selector}", selector, False)
        app.empty_date_field(filters[0])
        check.equal("all selected and a Backspace empty the filter", app.find(filters[0]).get_attribute("value"), "")
        looks("filter emptied by a Backspace", filters[0], True)
        app.window.script("Array.from(document.querySelectorAll('button')).find((b) => b.textContent.includes('Réinitialiser')).click()")
        looks("filter emptied by the reset", filters[1], True)

        for kind in ("entree", "sortie"):
            app.click(f"[data-open-{kind}]")
            field = f"input[name={kind}Date]"
            looks(f"{kind} date of today", field, False)
            app.empty_date_field(field)
            check.equal(f"all selected and a Backspace empty the {kind} date", app.find(field).get_attribute("value"), "")
            looks(f"{kind} date emptied by a Backspace", field, True)
            app.shot(f"movements-{kind}-date-emptied")

        app.go("/reports")
        period = ("input[name=fromDate]", "input[name=toDate]")
        for selector in period:
            looks(f"report period {selector}", selector, False)
            app.empty_date_field(selector)
            looks(f"report period {selector} emptied", selector, True)
        app.shot("reports-period-emptied")
    finally:
        app.close()


def product_addresses(args, folders, check):
    """The product form follows its address, says when its product is missing, and takes the
    address of the product it created when only the picture failed."""
    app, token, category = start(args, folders, "product_addresses")
    try:
        paper = app.command("product_create", product_payload(token, category, "PAP-A4", "Papier A4"))
        ink = app.command("product_create", product_payload(token, category, "CAR-01", "Cartouche noire"))
        check.true("signed in", app.sign_in())

        def shows(name, title, product_name):
            ok = wait_until(lambda: app.window.script(
                "const n = document.querySelector('input[name=name]'); const h = document.querySelector('h2');"
                "return n && h && h.textContent.trim() === arguments[0] && n.value === arguments[1];",
                title, product_name))
            check.true(f"{name}: {title} {product_name!r}", ok)

        app.go(f"/products/{paper}")
        shows("first product", "Modifier le produit", "Papier A4")
        app.go(f"/products/{ink}")
        shows("second product", "Modifier le produit", "Cartouche noire")
        app.shot("product-form-second-product")
        app.driver.back()
        shows("back in history", "Modifier le produit", "Papier A4")
        app.go("/products/abc")
        shows("an address that names no number", "Nouveau produit", "")
        app.go(f"/products/{ink}")
        shows("from the creation form to a product", "Modifier le produit", "Cartouche noire")

        app.go("/products/999")
        check.true("a missing product is said",
                   wait_until(lambda: "Impossible de charger le produit." in app.find("[data-error]").text))
        check.true("and it cannot be saved", not app.find("[data-submit]").is_enabled())
        app.shot("product-form-missing")
        app.click("[data-back-to-list]")
        check.true("the way back leads to the list", wait_until(lambda: app.driver.current_url.endswith("#/products")))

        # The pictures' folder cannot be made: the product is created, its picture is not.
        images = os.path.join(folders.data_dir, "images")
        with open(images, "w") as blocker:
            blocker.write("not a folder")
        app.go("/products/new")
        app.choose("select[name=category]", "Papeterie")
        app.fill("input[name=code]", "ENC-01")
        app.fill("input[name=name]", "Encre bleue")
        app.choose_picture("encre.png")
        app.find('img[alt="Aperçu"]')
        app.click("[data-submit]")
        app.find("[data-error]")
        created = [p["product"]["id"] for p in app.command("products_list", {"categoryId": None, "activeOnly": False})
                   if p["product"]["code"] == "ENC-01"]
        check.equal("the product is created once", len(created), 1)
        check.true("the address names the created product",
                   created and wait_until(lambda: app.driver.current_url.endswith(f"#/products/{created[0]}")))
        shows("the form edits it", "Modifier le produit", "Encre bleue")
        check.true("its picture and the failure stay on screen",
                   app.find('img[alt="Aperçu"]') and app.find("[data-error]").text.strip() != "")
        app.shot("product-form-picture-failed")
        os.remove(images)
        app.click("[data-submit]")
        check.true("the retry saves and leaves", wait_until(lambda: app.driver.current_url.endswith("#/products")))
        row = app.product_row("Encre bleue")
        check.true("listed once, with its picture",
                   row["picture"] and len([p for p in app.command("products_list", {"categoryId": None, "activeOnly": False})
                                            if p["product"]["code"] == "ENC-01"]) == 1)
        app.driver.back()
        check.true("back leads to the product's address, not to a creation form",
                   wait_until(lambda: app.driver.current_url.endswith(f"#/products/{created[0]}")))
    finally:
        app.close()


ALERTS = 10_000

# Answers, in milliseconds from `started`, when the home screen holds its figures and alert lines
# and when the frame showing them has been painted.
HOME_DRAWN = """
const drawn = () => document.querySelectorAll('[data-figure]').length === 3 && document.querySelector('[data-alert]');
const poll = () => {
  if (!drawn()) return setTimeout(poll, 2);
  const shown = performance.now() - started;
  requestAnimationFrame(() => requestAnimationFrame(() => done({ shown, painted: performance.now() - started })));
};
poll();
"""

# Signs in from the sign-in screen, its fields filled.
TIMED_SIGN_IN = """
const done = arguments[arguments.length - 1];
const started = performance.now();
document.querySelector('app-login button[type=submit]').click();
""" + HOME_DRAWN

# Enters the home screen from another screen.
TIMED_HOME = """
const done = arguments[arguments.length - 1];
const started = performance.now();
location.hash = '#/';
""" + HOME_DRAWN


# The home screen's three calls together, as it makes them, timed from the page: the part of its
# drawing time that the back end and the bridge take.
TIMED_CALLS = """
const done = arguments[arguments.length - 1];
const bridge = window.__TOVALIN_INTERNALS__;
const started = performance.now();
Promise.all([bridge.invoke('dashboard_stats', {}), bridge.invoke('dashboard_alerts', {}),
             bridge.invoke('movements_list', { productId: null, limit: 100 })])
  .then(() => done(performance.now() - started), (failure) => done(String(failure)));
"""


def seed_alerts(args, folders, count):
    """The store right after set-up: the administrator, one category and `count` products with a
    minimum and no entry. The back end makes the database; the products go in by SQL, as in the
    benchmarks, since thousands of creations through the commands take minutes."""
    invoke = os.path.join(os.path.dirname(args.program), "tovalin-invoke")

    def run(cmd, payload):
        done = subprocess.run([invoke, "--data-dir", folders.data_dir, cmd, json.dumps(payload)],
                              env=folders.env, capture_output=True, text=True, check=True)
        return json.loads(done.stdout)

    run("create_initial_admin", {"payload": {"username": USERNAME, "password": PASSWORD, "display_name": None}})
    token = run("login", {"payload": {"username": USERNAME, "password": PASSWORD}})["token"]
    category = run("category_create", {"payload": {"token": token, "code": "FOU", "name": "Fournitures"}})
    with sqlite3.connect(os.path.join(folders.data_dir, "stock.db")) as db:
        db.execute("""
            WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ? - 1)
            INSERT INTO products (code, name, category_id, unit, stock_minimum)
            SELECT printf('ART-%05d', i), printf('Article de bureau %05d', i), ?, 'piece', 1 + i % 7 FROM n""",
                   (count, category))
    return run, token


def home_many_alerts(args, folders, check):
    """The home screen with 10,000 products under their minimum: drawn soon after sign-in, only the
    lines in view drawn, every line reachable by scrolling, in the back end's order. Timed in the
    window as users have it, without compositing."""
    folders.env.pop("TOVALIN_TEST_COMPOSITING", None)
    started = time.monotonic()
    seed_alerts(args, folders, ALERTS)
    print(f"seeded {ALERTS} products under their minimum in {time.monotonic() - started:.1f} s")
    app = App(args, folders, "home_many_alerts")
    try:
        app.window.fill_sign_in(USERNAME, PASSWORD)
        try:
            sign_in_ms = app.window.async_script(TIMED_SIGN_IN)
        finally:
            app.shot("home-many-alerts-signed-in")
        entries_ms = []
        for _ in range(3):
            app.window.show("settings", "app-settings-page")
            entries_ms.append(app.window.async_script(TIMED_HOME))
        def figures(times):
            return f"{times['shown']:.0f} ms in the page, {times['painted']:.0f} ms painted"
        calls_ms = [app.window.async_script(TIMED_CALLS) for _ in range(3)]
        print(f"home screen with {ALERTS} alerts, from sign-in to figures and alert lines: {figures(sign_in_ms)}; "
              f"entering it again: {'; '.join(figures(t) for t in entries_ms)}; "
              f"its three calls alone: {', '.join(f'{ms:.0f}' for ms in calls_ms)} ms")
        alerts = app.command("dashboard_alerts")
        check.equal("every product is under its minimum", len(alerts), ALERTS)
        figure = app.window.script(
            "return Array.from(document.querySelectorAll('[data-figure]')).map((f) => f.innerText.replace(/\\s+/g, ' ').trim())")
        check.true(f"the alert count is shown ({figure})", any(f.endswith(f"En alerte {ALERTS}") for f in figure))

        # A line's texts, blanks left out: how the page separates its parts is not the point.
        lines = "return Array.from(document.querySelectorAll('[data-alert]')).map((a) => a.textContent.replace(/\\s+/g, ''))"
        first = app.window.script(lines)
        check.true(f"only the lines in view are drawn ({len(first)})", 0 < len(first) < 60)

        def line(alert):
            return f"{alert['code']}—{alert['name']}{alert['stock']}/{alert['stock_minimum']}".replace(" ", "")
        check.equal("the first line is the back end's first", first[0] if first else None, line(alerts[0]))
        app.shot("home-many-alerts")
        app.window.script("const v = document.querySelector('[data-alerts]'); v.scrollTop = v.scrollHeight")
        last = wait_until(lambda: (lambda shown: shown if shown and shown[-1] == line(alerts[-1]) else None)(
            app.window.script(lines)))
        check.true("scrolled to the end, the last line is the back end's last", last)
        app.shot("home-many-alerts-end")
    finally:
        app.close()


# --- decimals under any system locale -------------------------------------------------------------

def under_locale(folders, name):
    """The program runs under the system locale `name` (LANG and LC_ALL), which the driver passes on.
    A locale the machine lacks is made for the run (a few seconds, with the package locales) and
    found through LOCPATH. A locale that cannot be set stops the case here, saying why: under the
    C locale that the system falls back to, the case would test something else."""
    wanted = name.lower().replace("-", "")
    installed = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
    made = None
    if not any(entry.lower().replace("-", "") == wanted for entry in installed):
        locales = os.path.join(folders.root, "locales")
        os.makedirs(locales)
        language, _ = name.split(".")
        # localedef leaves a folder behind even when it fails: its own word is taken.
        made = subprocess.run(["localedef", "-i", language, "-f", "UTF-8", os.path.join(locales, name)],
                              capture_output=True, text=True)
        folders.env["LOCPATH"] = locales
    folders.env.pop("LANGUAGE", None)
    folders.env["LANG"] = folders.env["LC_ALL"] = name
    # The locale as a program started with this environment finds it.
    shown = subprocess.run(["locale", "charmap"], env=folders.env, capture_output=True, text=True)
    if shown.stdout.strip() != "UTF-8" or shown.stderr.strip():
        told = f"; localedef: {(made.stdout + made.stderr).strip()}" if made else ""
        raise AssertionError(f"set-up failed: the system locale {name} cannot be set "
                             f"({shown.stderr.strip() or shown.stdout.strip()}){told}")


TYPED_NUMBERS = (("2,5", 2.5), ("2.5", 2.5), ("2", 2))
NOT_A_NUMBER = "2,5 kg"


def decimals(args, folders, check, locale_name, case):
    """The product form's minimum and the entry and exit quantities read "2,5", "2.5" and "2" the
    same; a text that is no number is refused with the form's message and records nothing."""
    under_locale(folders, locale_name)
    app, token, category = start(args, folders, case)
    try:
        product = app.command("product_create", product_payload(token, category, "PAP-A4", "Papier A4"))
        app.command("movement_entree", {"payload": {"token": token, "product_id": product, "quantity": 100,
                                                    "movement_date": "2026-01-05"}})
        check.true("signed in", app.sign_in())
        language = app.window.script("return navigator.language")
        check.equal(f"the page's language ({language}) follows the system locale", language.startswith("fr"),
                    locale_name.startswith("fr"))

        def stored_minimum():
            return app.command("product_get", {"id": product})["product"]["stock_minimum"]

        def open_product_form():
            app.go(f"/products/{product}")
            app.window.wait_until(lambda: app.find("input[name=code]").get_attribute("value") == "PAP-A4")

        def latest():
            return app.movements()[0]

        for typed, value in TYPED_NUMBERS:
            open_product_form()
            app.fill("input[name=stock_minimum]", typed)
            app.click("[data-submit]")
            app.window.wait_until(lambda: app.driver.current_url.endswith("#/products"))
            check.equal(f"minimum typed {typed}", stored_minimum(), value)

            app.go("/movements")
            app.click("[data-open-entree]")
            app.fill("input[name=entreeQuantity]", typed)
            app.click("[data-save-entree]")
            check.true(f"entry of {typed} recorded", app.wait_text("Entrée enregistrée avec succès."))
            check.equal(f"entry typed {typed}", [latest()["movement_type"], latest()["quantity"]], ["entree", value])

            app.click("[data-open-sortie]")
            app.fill("input[name=sortieQuantity]", typed)
            app.fill("input[name=sortieMotif]", "Atelier")
            app.click("[data-save-sortie]")
            check.true(f"exit of {typed} recorded", app.wait_text("Sortie enregistrée avec succès."))
            check.equal(f"exit typed {typed}", [latest()["movement_type"], latest()["quantity"]], ["sortie", value])

        recorded = len(app.movements())
        open_product_form()
        app.fill("input[name=stock_minimum]", NOT_A_NUMBER)
        app.click("[data-submit]")
        check.equal("minimum not a number: the form's message", app.find("[data-error]").text.strip(),
                    "Le stock minimum doit être un nombre.")
        check.equal("minimum not a number: kept", stored_minimum(), 2)
        app.shot(f"minimum-not-a-number-{locale_name}")

        app.go("/movements")
        app.click("[data-open-entree]")
        app.fill("input[name=entreeQuantity]", NOT_A_NUMBER)
        app.click("[data-save-entree]")
        check.true("entry not a number: told", app.wait_text("La quantité doit être positive."))
        app.shot(f"entry-not-a-number-{locale_name}")
        app.click("[data-open-sortie]")
        app.fill("input[name=sortieQuantity]", NOT_A_NUMBER)
        app.fill("input[name=sortieMotif]", "Atelier")
        app.click("[data-save-sortie]")
        check.equal("exit not a number: the form's message", app.find("[data-sortie-error]").text.strip(),
                    "La quantité doit être positive.")
        app.shot(f"exit-not-a-number-{locale_name}")
        check.equal("nothing recorded for a text that is no number", len(app.movements()), recorded)
    finally:
        app.close()


def decimals_c_locale(args, folders, check):
    decimals(args, folders, check, "C.UTF-8", "decimals_c_locale")


def decimals_fr_locale(args, folders, check):
    decimals(args, folders, check, "fr_FR.UTF-8", "decimals_fr_locale")


# --- the movements screen at a large store's scale -----------------------------------------------

STORE_PRODUCTS = 10_000
LONG_NAME = "Classeur à levier dos 80 mm en carton recyclé, coloris bleu marine, lot de dix — réf. %05d"
LONG_BENEFICIARY = "Direction des services techniques, de l'environnement et du cadre de vie — antenne nord"
CHOSEN_CODE = "ART-00042"

# The product filter's width and options, and where "Réinitialiser" stands beside it.
FILTER_ROW = """
const select = document.querySelector('[data-filter-product] select');
const reset = Array.from(document.querySelectorAll('button')).find((b) => b.textContent.includes('Réinitialiser'));
return { options: select.options.length, last: select.options[select.options.length - 1].textContent.trim(),
         width: Math.round(select.getBoundingClientRect().width),
         rowShift: Math.abs(reset.getBoundingClientRect().top - select.getBoundingClientRect().top) };
"""
# The products the lists hold at most; the search reaches the others.
OPTIONS_SHOWN = 100


# Whether the chosen option's text fits its list, and how the list cuts it when it does not.
CHOICE_FITS = """
const select = document.querySelector(arguments[0]);
const style = getComputedStyle(select);
const context = document.createElement('canvas').getContext('2d');
context.font = style.font;
const text = select.options[select.selectedIndex].textContent;
const room = select.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
return { text, fits: context.measureText(text).width <= room,
         cut: style.textOverflow === 'ellipsis' && style.overflow === 'hidden' && style.whiteSpace === 'nowrap' };
"""


def movements_at_scale(args, folders, check):
    """10,000 products of long names and a product whose 96 movements are older than the ledger's
    50 latest: choosing it shows its own latest 50; the product filter holds its first products and
    says how many more the search reaches, at one width, and the filter row stays one line at
    1024 px; the exit form's lists show their texts whole or cut inside the field at 1024 × 768 and
    1366 × 768."""
    run, token = seed_alerts(args, folders, STORE_PRODUCTS)
    run("beneficiary_create", {"payload": {"token": token, "code": "DST", "name": LONG_BENEFICIARY}})
    with sqlite3.connect(os.path.join(folders.data_dir, "stock.db")) as db:
        db.execute("UPDATE products SET name = printf(?, id)", (LONG_NAME,))
        chosen = db.execute("SELECT id FROM products WHERE code = ?", (CHOSEN_CODE,)).fetchone()[0]
        # The chosen product's 96 movements, then 60 of others, all later.
        db.executemany("INSERT INTO stock_movements (product_id, movement_type, quantity, movement_date, user_id,"
                       " created_at) VALUES (?, 'entree', ?, '2026-01-05', 1, ?)",
                       [(chosen, 2, f"2026-01-05 08:{i // 60:02d}:{i % 60:02d}") for i in range(96)]
                       + [(1 + (i * 37) % STORE_PRODUCTS, 1, f"2026-02-01 09:{i // 60:02d}:{i % 60:02d}")
                          for i in range(60) if 1 + (i * 37) % STORE_PRODUCTS != chosen])
    app = App(args, folders, "movements_at_scale")
    try:
        check.true("signed in", app.sign_in())
        app.driver.set_window_size(1024, 768)
        app.window.wait_until(lambda: app.window.script("return innerWidth") == 1024)
        app.go("/movements")
        app.find("[data-movement]")
        row = app.window.script(FILTER_ROW)
        check.equal("the filter: its first products, then how many more", [row["options"], row["last"]],
                    [OPTIONS_SHOWN + 2, f"… et {STORE_PRODUCTS - OPTIONS_SHOWN} autres produits : affinez la recherche"])
        check.equal("the filter's width", row["width"], 152)
        check.true(f"the filter row stays one line at 1024 px ({row['rowShift']})", row["rowShift"] < 8)
        check.equal("the latest 50 of the ledger at first", app.find("[data-count]").text.strip(), "50")
        app.shot("movements-1024")

        label = f"{CHOSEN_CODE} — {LONG_NAME % chosen}"
        app.fill("input[name=filterSearch]", CHOSEN_CODE)
        app.choose("[data-filter-product] select", label)
        check.equal("the search keeps its width", app.window.script(FILTER_ROW)["width"], 152)
        app.window.wait_until(lambda: app.window.script(
            "return Array.from(document.querySelectorAll('[data-movement] td:nth-child(3) p:last-child'))"
            ".map((p) => p.textContent.trim())") == [CHOSEN_CODE] * 50)
        check.equal("the product's own latest 50: count and totals",
                    [app.find(s).text.strip() for s in ("[data-count]", "[data-total-entrees]", "[data-total-sorties]")],
                    ["50", "100", "0"])
        app.shot("movements-one-product")
        Select(app.find("[data-filter-product] select")).select_by_visible_text("Tous les produits")
        check.true("back to the ledger's latest with no product", wait_until(lambda: app.window.script(
            "return document.querySelectorAll('[data-movement]').length") == 50 and
            CHOSEN_CODE not in app.window.script("return document.querySelector('tbody').textContent")))

        app.click("[data-open-sortie]")
        app.choose("select[name=sortieBeneficiary]", LONG_BENEFICIARY)
        for width in (1024, 1366):
            app.driver.set_window_size(width, 768)
            app.window.wait_until(lambda: app.window.script("return innerWidth") == width)
            for select in ("select[name=sortieProduct]", "select[name=sortieBeneficiary]"):
                shown = app.window.script(CHOICE_FITS, select)
                check.true(f"{width} px, {select}: whole or cut inside ({shown})", shown["fits"] or shown["cut"])
            app.shot(f"exit-form-{width}")
    finally:
        app.close()


# The largest reply the window takes in this case, lowered (a setting of the tests' build alone) so
# that a few sparse pictures, which take no disk, reach it.
LOWERED_LIMIT = 12_000_000


def sparse_picture(folders, product, size):
    """The test picture followed by a hole up to `size` bytes (a valid picture, nearly no disk),
    recorded as the product's picture as the picture command leaves it."""
    images = os.path.join(folders.data_dir, "images")
    os.makedirs(images, exist_ok=True)
    path = os.path.join(images, f"product_{product}.png")
    with open(path, "wb") as picture:
        picture.write(PICTURE)
        picture.truncate(size)
    with sqlite3.connect(os.path.join(folders.data_dir, "stock.db")) as db:
        db.execute("DELETE FROM product_images WHERE product_id = ?", (product,))
        db.execute("INSERT INTO product_images (product_id, file_path, is_primary) VALUES (?, ?, 1)", (product, path))


# The products list's row of each product: whether its picture shows, and the title of its box.
PICTURE_CELLS = """
return Array.from(document.querySelectorAll('[data-product]')).map((row) => {
  const box = row.querySelector('td div');
  const img = box.querySelector('img');
  return [row.querySelector('a').textContent.trim(), img ? img.getAttribute('src').slice(0, 22) : null, box.title];
});
"""
# The natural width and the data URL's length of the named product's picture, once drawn.
DRAWN_PICTURE = """
const row = Array.from(document.querySelectorAll('[data-product]'))
  .find((r) => r.querySelector('a').textContent.trim() === arguments[0]);
const img = row && row.querySelector('img');
return img && img.complete && img.naturalWidth > 0 ? [img.naturalWidth, img.getAttribute('src').length] : null;
"""
COUNTS = """
return ['[data-total]', '[data-filtered]', '[data-low]'].map((s) => document.querySelector(s).textContent.trim());
"""
LEFT_OUT_TITLE = "Image trop lourde pour la fenêtre : ouvrez le produit pour la retirer ou la remplacer."


def noise_picture(folders, side):
    """A PNG of `side` × `side` pixels of noise (fixed seed), which does not compress: as large as a
    photo of as many pixels."""
    path = os.path.join(folders.root, "noise.png")
    write_png(path, side, side, random.Random(7).randbytes(side * side * 4))
    with open(path, "rb") as picture:
        return picture.read()


def pictures_too_large(args, folders, check):
    """A store whose pictures outgrow what the window takes is never locked: one more picture
    pushes the list over the limit, and the screens still get every product, the list without its
    largest picture, saying so; the movements screen records; the product forms open, say why their
    picture is not shown, and remove or replace it. A large picture is drawn in the list from a
    small copy made in a worker."""
    folders.env["TOVALIN_TEST_LARGEST_REPLY"] = str(LOWERED_LIMIT)
    app, token, category = start(args, folders, "pictures_too_large")
    try:
        ids = {}
        for code, minimum in (("PHO-01", 5), ("PHO-02", 0), ("PHO-03", 0)):
            ids[code] = app.command("product_create", product_payload(token, category, code, "Photo " + code, minimum))
        noise = noise_picture(folders, 320)  # 307 KB: a data URL of 410 KB
        app.command("product_set_image", {"payload": {"token": token, "product_id": ids["PHO-01"],
                                                      "image_base64": base64.b64encode(noise).decode()}})
        sparse_picture(folders, ids["PHO-02"], 4_000_000)
        check.true("signed in", app.sign_in())
        app.go("/products")
        check.true("within the limit, every picture shows", wait_until(
            lambda: [cell[1] for cell in sorted(app.window.script(PICTURE_CELLS))]
            == ["data:image/png;base64,"] * 2 + [None], 60))
        drawn = wait_until(lambda: app.window.script(DRAWN_PICTURE, "Photo PHO-01"), 60)
        check.true("the large picture drawn from its copy 80 pixels wide", drawn and drawn[0] == 80
                   and drawn[1] < 40_000)

        # One more picture pushes the list over the limit: it alone is left out.
        sparse_picture(folders, ids["PHO-03"], 6_000_000)
        app.go("/")
        app.wait_text("Tableau de bord")
        app.go("/products")
        line = app.find("[data-left-out]").text.strip()
        check.equal("the products screen says which picture it has not", line,
                    "Images non affichées : 1 image trop lourde pour la fenêtre (PHO-03).")
        expected = [["Photo PHO-01", "data:image/png;base64,", ""], ["Photo PHO-02", "data:image/png;base64,", ""],
                    ["Photo PHO-03", None, LEFT_OUT_TITLE]]
        check.true("every product listed, the others' pictures shown",
                   wait_until(lambda: sorted(app.window.script(PICTURE_CELLS)) == expected))
        check.equal("true counts", app.window.script(COUNTS), ["3", "3", "1"])
        app.shot("products-picture-left-out")
        app.fill("[data-search]", "pho-03")
        check.true("the search finds it", wait_until(
            lambda: [cell[0] for cell in app.window.script(PICTURE_CELLS)] == ["Photo PHO-03"]))

        # The movements screen says so too, and records an entry for it.
        app.go("/movements")
        check.equal("the movements screen says so too", app.find("[data-movements-left-out]").text.strip(), line)
        check.true("entry recorded", app.record_entry("PHO-03 — Photo PHO-03", "4"))
        check.true("with true figures", wait_until(lambda: app.window.script(
            "return ['[data-count]', '[data-total-entrees]'].map((s) => document.querySelector(s).textContent.trim())")
            == ["1", "4"]))
        app.shot("movements-picture-left-out")

        # Its form opens from the list, with its picture, which fits alone; removed, the list has all.
        app.go("/products")
        app.click(f'[data-product][data-id="{ids["PHO-03"]}"] a')
        check.true("the form shows its picture", app.find('img[alt="Aperçu"]'))
        app.click("[data-remove-image]")
        app.click("[data-submit]")
        check.true("back on the list with every picture, no line", wait_until(
            lambda: app.driver.current_url.endswith("#/products") and not app.window.script(
                "return document.querySelector('[data-left-out]')") and
            [cell[1] for cell in sorted(app.window.script(PICTURE_CELLS))] == ["data:image/png;base64,"] * 2 + [None]))

        # A picture too large even alone: its form opens without it, says why, and replaces it.
        heavy = app.command("product_create", product_payload(token, category, "PHO-04", "Photo PHO-04"))
        sparse_picture(folders, heavy, 10_000_000)
        app.go(f"/products/{heavy}")
        check.equal("the form says why it shows no picture", app.find("[data-left-out-picture]").text.strip(),
                    "Image non affichée : trop lourde pour la fenêtre (10 Mo). Retirez-la ou remplacez-la par une image "
                    "plus légère.")
        check.equal("with the product's fields", app.find("input[name=code]").get_attribute("value"), "PHO-04")
        app.shot("product-form-picture-left-out")
        app.choose_picture("petite.png")
        check.true("the new picture previewed", app.find('img[alt="Aperçu"]'))
        app.click("[data-submit]")
        check.true("back on the list", wait_until(lambda: app.driver.current_url.endswith("#/products")))
        check.equal("the new picture stored", (app.product_row("Photo PHO-04") or {}).get("picture"),
                    "data:image/png;base64," + base64.b64encode(PICTURE).decode())
    finally:
        app.close()


CASES = {f.__name__: f for f in (stock_journey, search_and_pickers, empty_dates, product_addresses, home_many_alerts,
                                 decimals_c_locale, decimals_fr_locale, movements_at_scale,
                                 pictures_too_large)}


if __name__ == "__main__":
    sys.exit(run_case(CASES))
