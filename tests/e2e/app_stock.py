#!/usr/bin/python3
"""Journeys through the stock screens in the real window: products, movements and the home screen.
Screenshots of each screen are written to the artifacts folder.

# cases: stock_journey
"""
import base64
import os
import sys

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

from waiting import wait_until
from harness import Window, run_case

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


class App:
    """The application's window with the helpers the journeys need."""

    def __init__(self, args, folders):
        self.window = Window(args, folders, ready=Window.APP_READY)
        self.driver = self.window.driver
        self.artifacts = os.path.join(args.artifacts, "stock_journey") if args.artifacts else None

    def command(self, cmd, args=None):
        reply = self.window.invoke(cmd, args)
        if "err" in reply:
            raise AssertionError(f"{cmd} failed: {reply['err']}")
        return reply["ok"]

    def go(self, path):
        self.window.script("location.hash = arguments[0]", "#" + path)

    def text(self):
        return self.window.script("return document.body.innerText")

    def wait_text(self, text, seconds=15):
        return wait_until(lambda: text in self.text(), seconds)

    def find(self, selector):
        return self.window.wait_until(lambda: self.driver.find_elements(By.CSS_SELECTOR, selector))[0]

    def fill(self, selector, value):
        field = self.find(selector)
        field.clear()
        field.send_keys(value)

    def choose(self, selector, label):
        self.window.wait_until(lambda: label in [o.text for o in Select(self.find(selector)).options])
        Select(self.find(selector)).select_by_visible_text(label)

    def click(self, selector):
        self.find(selector).click()

    def shot(self, name):
        if not self.artifacts:
            return
        # The window paints on its own time: wait for two frames so the picture shows the page as it is.
        self.window.async_script(
            "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 200)));")
        os.makedirs(self.artifacts, exist_ok=True)
        self.driver.save_screenshot(os.path.join(self.artifacts, name + ".png"))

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
        app.go("/login")
        app.fill("#username", USERNAME)
        app.fill("#password", PASSWORD)
        app.click("button[type=submit]")
        check.true("home screen after sign-in", app.wait_text("Tableau de bord"))
        app.shot("home-empty")

        # A product with a picture.
        app.go("/products/new")
        app.choose("select[name=category]", "Papeterie")
        app.fill("input[name=code]", "PAP-A4")
        app.fill("input[name=name]", "Papier A4")
        app.fill("input[name=stock_minimum]", "8")
        app.window.script("""
            const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
            const transfer = new DataTransfer();
            transfer.items.add(new File([bytes], 'papier.png', { type: 'image/png' }));
            const input = document.querySelector('[data-image-input]');
            input.files = transfer.files;
            input.dispatchEvent(new Event('change'));
        """, base64.b64encode(PICTURE).decode())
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

        # Entry of 10, exit of 15 refused, exit of 4 accepted.
        app.go("/movements")
        app.click("[data-open-entree]")
        app.choose("select[name=entreeProduct]", "PAP-A4 — Papier A4")
        app.fill("input[name=entreeQuantity]", "10")
        app.click("[data-save-entree]")
        check.true("entry recorded", app.wait_text("Entrée enregistrée avec succès."))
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


CASES = {f.__name__: f for f in (stock_journey,)}


if __name__ == "__main__":
    sys.exit(run_case(CASES))
