#!/usr/bin/python3
"""Journeys through the reports, backups and settings screens in the real window. The save dialog
answers from the file the test names. Screenshots are kept under ARTIFACTS/CASE/.

# cases: reports_exports backup_restore reference_lists organisation_account_session category_code_placeholder
"""
import datetime
import json
import os
import shutil
import struct
import subprocess
import sys
import zipfile
import zlib

from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.remote.file_detector import UselessFileDetector
from selenium.webdriver.support.select import Select

from waiting import wait_until
from harness import Window, run_case

ADMIN = "admin"
PASSWORD = "secret1"


def xpath_text(text):
    """An XPath string literal for any text (concat() when it holds both kinds of quote)."""
    if "'" not in text:
        return f"'{text}'"
    if '"' not in text:
        return f'"{text}"'
    return "concat(" + ", \"'\", ".join(f"'{part}'" for part in text.split("'")) + ")"


class App:
    """The application's window with the moves a user makes: routes, fields, buttons, toasts."""

    def __init__(self, args, folders, case):
        # Ready once the front end has drawn its first screen into its root element.
        self.window = Window(args, folders, ready=Window.APP_READY)
        self.driver = self.window.driver
        # The driver runs on this machine: a chosen file is named by its path, not uploaded.
        self.driver.file_detector = UselessFileDetector()
        self.folders = folders
        self.shots = os.path.join(args.artifacts or folders.root, case)
        shutil.rmtree(self.shots, ignore_errors=True)  # only this run's pictures
        os.makedirs(self.shots)

    def close(self):
        self.window.close()

    def shot(self, name):
        # The picture is the last painted frame: let the page paint what it now holds first.
        self.window.settled()
        self.driver.save_screenshot(os.path.join(self.shots, name + ".png"))

    def invoke(self, cmd, args=None):
        reply = self.window.invoke(cmd, args)
        if "err" in reply:
            raise AssertionError(f"{cmd} failed: {reply['err']}")
        return reply["ok"]

    def token(self):
        return self.window.script("return localStorage.getItem('stock_session_token')")

    def wait(self, condition, seconds=60):
        value = wait_until(condition, seconds)
        if not value:
            self.shot("failed")
            raise AssertionError(f"condition not met in time; toast: {self.toast()!r}")
        return value

    def go(self, route, screen):
        """Goes to #/route and waits for its screen, named by the element it alone draws."""
        self.window.script("location.hash = arguments[0]", "#/" + route)
        self.wait(lambda: self.driver.find_elements(By.CSS_SELECTOR, screen))

    def find(self, css, within=None):
        return (within or self.driver).find_element(By.CSS_SELECTOR, css)

    def fill(self, element_or_css, value, within=None):
        element = self.find(element_or_css, within) if isinstance(element_or_css, str) else element_or_css
        element.clear()
        # Typing fires the input events the page listens to; an emptied field gets one too.
        element.send_keys(value if value else " " + Keys.BACKSPACE)
        return element

    def button(self, text, within=None):
        return (within or self.driver).find_element(By.XPATH, f".//button[normalize-space()={xpath_text(text)}]")

    def click(self, text, within=None):
        button = self.button(text, within)
        # Centred, so that neither the sticky header nor the toast in the corner covers it.
        self.window.script("arguments[0].scrollIntoView({ block: 'center' })", button)
        button.click()

    def text(self, element):
        """The element's text with its white space folded (WebDriver's own text misses some)."""
        return " ".join(self.window.script("return arguments[0].textContent", element).split())

    def toast(self):
        found = self.driver.find_elements(By.CSS_SELECTOR, "[role=status]")
        return self.text(found[0]) if found else None

    def wait_toast(self, expected):
        """Waits for a toast holding `expected`; returns the toast's whole text, or the last seen."""
        wait_until(lambda: expected in (self.toast() or ""))
        return self.toast()

    def toast_gone(self):
        """Waits until the toast shown has cleared itself (4 s after it showed)."""
        self.wait(lambda: self.toast() is None)

    def dialog_answered(self):
        """Waits until the save dialog has been asked and has answered (its options are written
        just before its answer goes), and the page has handled the answer and drawn its effect."""
        self.wait(lambda: os.path.exists(self.folders.save_answer + ".options"))
        self.window.settled()

    def confirm(self, accept):
        def alert():
            try:
                return self.driver.switch_to.alert
            except NoAlertPresentException:
                return None
        dialog = self.wait(alert)
        text = dialog.text
        dialog.accept() if accept else dialog.dismiss()
        return text

    def sign_in(self, username, password):
        self.window.sign_in(username, password)

    def signed_in(self):
        home = self.window.signed_in()
        if not home:
            self.shot("failed")
            raise AssertionError(f"the home screen did not follow the sign-in; toast: {self.toast()!r}")
        return home


def start_signed_in(args, folders, case):
    """A new installation with its administrator, signed in through the sign-in screen."""
    app = App(args, folders, case)
    app.invoke("create_initial_admin", {"payload": {"username": ADMIN, "password": PASSWORD,
                                                    "display_name": "Camille Martin"}})
    app.sign_in(ADMIN, PASSWORD)
    app.signed_in()
    return app


def today(days_back=0):
    return (datetime.datetime.now(datetime.timezone.utc).date() - datetime.timedelta(days=days_back)).isoformat()


def seed_ledger(app):
    """A category, a product, a supplier, a beneficiary and two movements of the last days."""
    token = app.token()
    app.invoke("category_create", {"payload": {"token": token, "code": "PAP", "name": "Papeterie",
                                               "description": None, "parent_id": None, "icon": None,
                                               "color": None, "sort_order": 0}})
    product = app.invoke("product_create", {"payload": {"token": token, "code": "RAM-A4",
                                                        "name": "Ramette papier A4", "category_id": 1,
                                                        "unit": "ramette", "stock_minimum": 10}})
    app.invoke("supplier_create", {"payload": {"token": token, "code": "F01", "name": "Lyreco",
                                               "contact": None, "notes": None}})
    app.invoke("beneficiary_create", {"payload": {"token": token, "code": "ETC", "name": "Etat civil",
                                                  "type": None, "location_id": None, "notes": None}})
    app.invoke("movement_entree", {"payload": {"token": token, "product_id": product, "quantity": 40,
                                               "movement_date": today(3), "supplier_id": 1, "reference": "BL-77"}})
    app.invoke("movement_sortie", {"payload": {"token": token, "product_id": product, "quantity": 12,
                                               "movement_date": today(1), "beneficiary_id": 1,
                                               "motif": "Dotation mensuelle"}})
    return product


def answer_save_dialog(folders, path):
    """The save dialog's next answer: path, or None for a dialog closed without a choice."""
    with open(folders.save_answer, "w") as f:
        f.write((path or "") + "\n")
    # The program writes the options it is given beside the answer when the dialog is asked.
    if os.path.exists(folders.save_answer + ".options"):
        os.remove(folders.save_answer + ".options")


def dialog_options(folders):
    with open(folders.save_answer + ".options") as f:
        return json.load(f)


def small_png():
    """A 16 x 16 blue square as a PNG file."""
    rows = b"".join(b"\x00" + bytes((37, 99, 235)) * 16 for _ in range(16))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 16, 16, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


# --- the cases ----------------------------------------------------------------------------------

def reports_exports(args, folders, check):
    app = start_signed_in(args, folders, "reports_exports")
    try:
        seed_ledger(app)
        app.go("reports", "app-reports-page")
        app.shot("1-reports")
        exports = os.path.join(folders.root, "exports")
        os.makedirs(exports)
        section = app.find("[data-section=exports]")
        for label, extension in (("CSV", "csv"), ("Excel", "xlsx"), ("PDF", "pdf")):
            target = os.path.join(exports, f"mouvements.{extension}")
            answer_save_dialog(folders, target)
            app.click(label, section)
            app.click("Exporter…", section)
            check.equal(f"{label} toast", app.wait_toast(target), "Export enregistré : " + target)
            options = dialog_options(folders)
            check.true(f"{label} suggested name", options["defaultPath"].startswith("report-movements-")
                       and options["defaultPath"].endswith("." + extension)
                       and len(options["defaultPath"]) == len("report-movements-.") + 14 + len(extension))
            check.equal(f"{label} filter", options["filters"], [{"name": label, "extensions": [extension]}])
            check.equal(f"{label} dialog title", options["title"], "Enregistrer l’export")
            check.equal(f"{label} dialog folder: the exports folder", options["folder"],
                        os.path.join(folders.data_dir, "exports"))
            app.shot(f"2-export-{extension}")

        with open(os.path.join(exports, "mouvements.csv"), encoding="utf-8") as f:
            lines = f.read().splitlines()
        check.equal("csv header", lines[0], "id,product_code,product_name,movement_type,quantity,movement_date,"
                                            "supplier_name,beneficiary_name,reference,motif")
        check.equal("csv rows, newest first", lines[1:], [
            f"2,RAM-A4,Ramette papier A4,sortie,12,{today(1)},,Etat civil,,Dotation mensuelle",
            f"1,RAM-A4,Ramette papier A4,entree,40,{today(3)},Lyreco,,BL-77,"])

        with zipfile.ZipFile(os.path.join(exports, "mouvements.xlsx")) as book:
            check.equal("xlsx is sound", book.testzip(), None)
            names = book.namelist()
            check.true("xlsx has a sheet", "xl/worksheets/sheet1.xml" in names)
            strings = book.read("xl/sharedStrings.xml").decode() if "xl/sharedStrings.xml" in names else ""
            sheet = book.read("xl/worksheets/sheet1.xml").decode()
            check.true("xlsx holds the product", "Ramette papier A4" in strings + sheet)
            check.true("xlsx holds the motif", "Dotation mensuelle" in strings + sheet)

        pdf = os.path.join(exports, "mouvements.pdf")
        info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
        check.true("pdf is A4", "(A4)" in info)
        text = subprocess.run(["pdftotext", "-raw", pdf, "-"], capture_output=True, text=True).stdout
        # Long cells wrap inside their column, so only words are looked for.
        check.equal("pdf rows", [text.count("RAM-A4"), "Ramette" in text, "Dotation" in text, "BL-77" in text],
                    [2, True, True, True])

        # A closed dialog writes nothing and shows nothing; the button is enabled again.
        before = sorted(os.listdir(exports))
        app.toast_gone()
        answer_save_dialog(folders, None)
        app.click("Exporter…", section)
        app.dialog_answered()
        # The screen is busy from the click until the export ends: enabled again, it has ended.
        app.wait(lambda: app.button("Exporter…", section).is_enabled())
        check.equal("cancelled: no toast", app.toast(), None)
        check.equal("cancelled: no file", sorted(os.listdir(exports)), before)
        check.true("cancelled: button enabled", app.button("Exporter…", section).is_enabled())
        app.shot("3-cancelled")
    finally:
        app.close()


def backup_restore(args, folders, check):
    app = start_signed_in(args, folders, "backup_restore")
    try:
        product = seed_ledger(app)
        app.go("reports", "app-reports-page")
        target = os.path.join(folders.data_dir, "backups", "avant-inventaire.sqlite")
        answer_save_dialog(folders, target)
        app.click("Nouvelle sauvegarde…")
        check.equal("backup toast", app.wait_toast(target), "Sauvegarde enregistrée : " + target)
        options = dialog_options(folders)
        check.equal("backup options", options["filters"], [{"name": "Base SQLite", "extensions": ["sqlite", "db"]}])
        # Saved where the dialog opens, under the name it suggests, a backup is one the list shows.
        check.equal("backup dialog opens in the backups folder", options["folder"],
                    os.path.join(folders.data_dir, "backups"))
        check.true("backup name suggested", options["defaultPath"].startswith("backup-")
                   and options["defaultPath"].endswith(".sqlite"))
        listed = app.wait(lambda: [app.text(e) for e in app.driver.find_elements(By.CSS_SELECTOR, "tbody td:first-child")])
        check.equal("backup listed", listed, ["avant-inventaire.sqlite"])
        app.shot("1-backup-listed")

        token = app.token()
        app.invoke("movement_entree", {"payload": {"token": token, "product_id": product, "quantity": 5,
                                                   "movement_date": today(), "reference": "APRES"}})
        count = lambda: len(app.invoke("movements_list", {"productId": None, "limit": 100}))
        check.equal("movement added", count(), 3)

        # Declining the question sends nothing.
        app.toast_gone()
        app.click("Restaurer")
        question = app.confirm(accept=False)
        check.equal("question", question,
                    "Confirmer la restauration de cette sauvegarde ? L’application devra être redémarrée.")
        # The page has its answer once the dialog is gone; a restore would keep the screen busy
        # until it ends, and say so.
        app.window.settled()
        app.wait(lambda: app.button("Nouvelle sauvegarde…").is_enabled())
        check.equal("declined: nothing restored", [count(), app.toast()], [3, None])

        app.click("Restaurer")
        app.confirm(accept=True)
        check.equal("restored toast", app.wait_toast("restaurée"),
                    "Sauvegarde restaurée avec succès. Veuillez redémarrer l’application.")
        app.shot("2-restored")

        # The session was in the backup: after a reload the screens read the restored ledger.
        app.driver.refresh()
        app.wait(lambda: app.window.script("return document.querySelector('app-reports-page') !== null"))
        check.equal("movement gone after the reload", count(), 2)
        check.equal("stock back", app.invoke("product_get", {"id": product})["stock"], 28)
        app.go("", "app-home")
        app.shot("3-home-after-restore")
    finally:
        app.close()


CARDS = [
    # key, code, name, new name, search, type (locations only)
    ("categories", "ENT", "Entretien", "Produits d'entretien", "entre", None),
    ("locations", "MAG2", "Magasin annexe", "Magasin du parc", "parc", "bureau"),
    ("suppliers", "F09", "Fournitures Dupont", "Dupont et fils", "dupont", None),
    ("beneficiaries", "ECO", "Ecole Jules Ferry", "Ecole du centre", "ecole", None),
]


def reference_lists(args, folders, check):
    app = start_signed_in(args, folders, "reference_lists")
    try:
        token = app.token()
        # A row in each list that the searches must hide.
        app.invoke("category_create", {"payload": {"token": token, "code": "PAP", "name": "Papeterie",
                                                   "description": None, "parent_id": None, "icon": None,
                                                   "color": None, "sort_order": 0}})
        app.invoke("location_create", {"payload": {"token": token, "code": "DEP", "name": "Reserve centrale",
                                                   "type": "depot", "parent_id": None, "description": None}})
        app.invoke("supplier_create", {"payload": {"token": token, "code": "F01", "name": "Lyreco",
                                                   "contact": None, "notes": None}})
        app.invoke("beneficiary_create", {"payload": {"token": token, "code": "ETC", "name": "Etat civil",
                                                      "type": None, "location_id": None, "notes": None}})
        app.go("settings", "app-settings-page")
        rows = lambda card: [e.get_attribute("data-row") for e in card.find_elements(By.CSS_SELECTOR, "[data-row]")]
        lists = {"categories": "categories_list", "locations": "locations_list", "suppliers": "suppliers_list",
                 "beneficiaries": "beneficiaries_list"}
        for key, code, name, new_name, search, kind in CARDS:
            card = app.find(f"[data-card={key}]")
            inputs = card.find_elements(By.CSS_SELECTOR, "input[type=text]")
            app.fill(inputs[0], code)
            app.fill(inputs[1], name)
            if kind:
                Select(card.find_element(By.CSS_SELECTOR, "select")).select_by_value(kind)
            app.click("Ajouter", card)
            app.wait_toast("ajouté")
            app.wait(lambda: code in rows(card))
            check.equal(f"{key}: count", app.text(card.find_element(By.CSS_SELECTOR, "[data-count]")).split()[0], "2")

            row = card.find_element(By.CSS_SELECTOR, f"[data-row='{code}']")
            app.click("Modifier", row)
            edit = card.find_element(By.CSS_SELECTOR, f"[data-row='{code}']")
            app.fill(edit.find_elements(By.CSS_SELECTOR, "input")[1], new_name)
            app.click("OK", edit)
            app.wait_toast("mis")
            app.wait(lambda: new_name in app.text(card.find_element(By.CSS_SELECTOR, f"[data-row='{code}']")))

            app.fill("input[type=search]", search, within=card)
            app.wait(lambda: rows(card) == [code])
            check.equal(f"{key}: search", rows(card), [code])
            app.shot(f"{key}-1-searched")

            app.click("Désactiver", card.find_element(By.CSS_SELECTOR, f"[data-row='{code}']"))
            app.wait_toast("désactivé")
            app.wait(lambda: card.find_elements(By.CSS_SELECTOR, f"[data-row='{code}'] .line-through"))
            check.true(f"{key}: Activer offered", app.button("Activer", card.find_element(
                By.CSS_SELECTOR, f"[data-row='{code}']")))
            stored = [r for r in app.invoke(lists[key]) if r["code"] == code][0]
            check.equal(f"{key}: stored", [stored["name"], stored["is_active"]] + ([stored["type"]] if kind else []),
                        [new_name, 0] + ([kind] if kind else []))
            app.fill("input[type=search]", "", within=card)
            app.shot(f"{key}-2-switched-off")
    finally:
        app.close()


def organisation_account_session(args, folders, check):
    app = start_signed_in(args, folders, "organisation_account_session")
    try:
        app.go("settings", "app-settings-page")
        app.wait(lambda: app.find("#adminUser").get_attribute("value") == ADMIN)

        # Name and logo: the header follows.
        logo = os.path.join(folders.root, "logo.png")
        with open(logo, "wb") as f:
            f.write(small_png())
        app.fill("#companyName", "Mairie de Valbourg")
        # The file input hides behind its "Choisir…" label; shown only while the path is typed.
        picker = "document.querySelector('input[type=file]').classList"
        app.window.script(picker + ".remove('hidden')")
        app.find("input[type=file]").send_keys(logo)
        app.window.script(picker + ".add('hidden')")
        app.wait(lambda: app.driver.find_elements(By.CSS_SELECTOR, "[data-logo] img[alt='Aperçu']"))
        app.click("Enregistrer")
        check.true("branding toast", app.wait_toast("Nom et logo enregistrés.").startswith("Succès"))
        app.wait(lambda: app.text(app.find("header h1")) == "Mairie de Valbourg")
        check.equal("header name", app.text(app.find("header h1")), "Mairie de Valbourg")
        header_logo = app.wait(lambda: app.driver.find_elements(By.CSS_SELECTOR, "header img"))
        check.true("header logo", header_logo[0].get_attribute("src").startswith("data:image/png;base64,"))
        check.true("logo stored", os.path.exists(os.path.join(folders.data_dir, "company_logo.png")))
        app.shot("1-branding")

        # Display name.
        app.fill("#adminDisplay", "Responsable du magasin")
        app.click("Mettre à jour le compte")
        app.wait_toast("Compte administrateur mis à jour.")
        check.equal("profile stored", app.invoke("get_admin_profile", {"token": app.token()}),
                    {"username": ADMIN, "display_name": "Responsable du magasin"})

        # Session time-out, saved when the field is left.
        field = app.find("input[name=idleTimeoutMinutes]")
        app.fill(field, "45")
        field.send_keys(Keys.TAB)
        app.wait_toast("Durée d’inactivité mise à jour.")
        check.equal("time-out stored", app.window.script(
            "return localStorage.getItem('stock_idle_timeout_minutes')"), "45")
        app.fill(field, "999")
        field.send_keys(Keys.TAB)
        app.wait(lambda: app.window.script("return localStorage.getItem('stock_idle_timeout_minutes')") == "480")
        check.equal("time-out bounded", app.window.script(
            "return localStorage.getItem('stock_idle_timeout_minutes')"), "480")

        # Password: a wrong current one is declined, then the change, sign-out and sign-in.
        app.fill("#pwCur", "wrong-one")
        app.fill("#pwNew", "nouveau-secret")
        app.fill("#pwConf", "nouveau-secret")
        app.click("Changer le mot de passe")
        declined = app.wait_toast("incorrect")
        check.true("wrong current password", declined.startswith("Erreur") and declined.endswith("Mot de passe actuel incorrect."))
        app.fill("#pwCur", PASSWORD)
        app.click("Changer le mot de passe")
        app.wait_toast("Mot de passe modifié.")
        check.equal("fields emptied", [app.find(f"#{i}").get_attribute("value") for i in ("pwCur", "pwNew", "pwConf")],
                    ["", "", ""])
        app.shot("2-account")

        app.click("Déconnexion")
        app.window.wait_screen("app-login")
        check.equal("signed out", app.token(), None)
        app.sign_in(ADMIN, PASSWORD)
        app.wait(lambda: app.driver.find_elements(By.CSS_SELECTOR, "[role=alert]"))
        check.equal("old password refused", app.driver.find_elements(By.CSS_SELECTOR, "app-dashboard"), [])
        app.sign_in(ADMIN, "nouveau-secret")
        check.true("signed in with the new password", app.signed_in())

        # The time-out field shows the stored value when the screen opens again.
        app.go("settings", "app-settings-page")
        app.wait(lambda: app.find("input[name=idleTimeoutMinutes]").get_attribute("value") == "480")
        check.equal("time-out shown", app.find("input[name=idleTimeoutMinutes]").get_attribute("value"), "480")
        app.shot("3-signed-in-again")
    finally:
        app.close()


# The placeholder's width in the field's own font (a canvas measures it as the field draws it) and
# the width the field gives its text: its content box, inside the padding.
PLACEHOLDER_ROOM = """
const input = arguments[0];
const style = getComputedStyle(input);
const context = document.createElement('canvas').getContext('2d');
context.font = [style.fontStyle, style.fontWeight, style.fontSize, style.fontFamily].join(' ');
const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
return [input.placeholder, context.measureText(input.placeholder).width, room];
"""


def category_code_placeholder(args, folders, check):
    app = start_signed_in(args, folders, "category_code_placeholder")
    try:
        app.go("settings", "app-settings-page")
        for width, height in ((1366, 768), (1024, 768)):
            app.driver.set_window_size(width, height)
            app.wait(lambda: app.window.script("return [innerWidth, innerHeight]") == [width, height])
            card = app.find("[data-card=categories]")
            code, name = card.find_elements(By.CSS_SELECTOR, "input[type=text]")[:2]
            add = app.button("Ajouter", card)
            app.window.script("arguments[0].scrollIntoView({ block: 'center' })", card)
            placeholder, needed, room = app.window.script(PLACEHOLDER_ROOM, code)
            size = f"{width}x{height}"
            check.equal(f"{size}: placeholder", placeholder, "Code (ex. PAP)")
            check.true(f"{size}: placeholder fits ({needed:.1f} px of text in {room:.1f} px)", needed <= room)
            # The add row keeps its shape: code, name and button side by side, the name the widest.
            tops = [e.rect["y"] for e in (code, name, add)]
            check.equal(f"{size}: one add row", max(tops) - min(tops) < 4, True)
            check.true(f"{size}: name field the widest", name.rect["width"] > code.rect["width"])
            app.shot(f"categories-{size}")
    finally:
        app.close()


CASES = {f.__name__: f for f in (reports_exports, backup_restore, reference_lists, organisation_account_session,
                                   category_code_placeholder)}


if __name__ == "__main__":
    sys.exit(run_case(CASES))
