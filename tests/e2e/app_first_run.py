#!/usr/bin/python3
"""Journeys through the real front end, from a fresh data folder: first run, sign-in, sign-out,
the session across restarts, and the inactivity sign-out. The page is used as a person would:
typing into its fields and clicking its buttons.

# cases: opens_on_first_run long_organisation_name creates_administrator_with_logo signs_out_and_in session_survives_restart unknown_token_leads_to_sign_in idle_session_signed_out
"""
import base64
import os
import sqlite3
import struct
import sys
import time
import zlib

from selenium.webdriver.common.by import By
from selenium.webdriver.remote.file_detector import UselessFileDetector

from harness import ORIGIN, Window, run_case
from waiting import wait_until

TOKEN_KEY = "stock_session_token"
IDLE_KEY = "stock_idle_timeout_minutes"
HOME = "#/"
LOGIN = "#/login"
FIRST_RUN = "#/first-run"
# Each route's screen, by the element that it alone draws: the address changes before the screen
# does, and the first-run and sign-in screens have fields of the same names.
SCREENS = {HOME: "app-home", LOGIN: "app-login", FIRST_RUN: "app-first-run"}

ORGANISATION = "Atelier Nord"
USERNAME = "admin"
PASSWORD = "secret-42"

FIRST_RUN_TEXTS = (
    "Premier lancement · création du compte administrateur",
    "Cette étape initialise l'application\u00a0: nous créons le compte administrateur, enregistrons le "
    "nom de l'organisation et, si vous le souhaitez, le logo qui sera affiché sur l'écran de connexion.",
    "Données locales uniquement : base SQLite stockée sur cet ordinateur (aucun envoi vers Internet).",
    "Identifiant et mot de passe seront nécessaires pour toute connexion future.",
    "Vous pourrez ensuite gérer les produits, mouvements de stock et rapports depuis le tableau de bord.",
    "Nom de l'entreprise", "Logo (optionnel)", "Choisir une image", "Identifiant", "Mot de passe",
    "Confirmer le mot de passe", "Créer le compte",
)
SIGN_IN_TEXTS = (
    "Connexion au tableau de bord",
    "Bienvenue dans votre application de gestion de stock. Saisissez vos identifiants pour accéder au "
    "tableau de bord. Toutes les données sont stockées localement sur cette machine.",
    "Identifiant", "Mot de passe", "Se connecter", "Données stockées localement",
    "Accès sécurisé via compte administrateur", "Suivi des entrées / sorties, alertes de seuil, rapports",
)
NAVIGATION = ("Tableau", "Produits", "Mouvements", "Rapports", "Paramètres", "Déconnexion")


# --- The page as a person sees it -------------------------------------------------------------

def route(window):
    return window.script("return location.hash")


def eventually(condition, seconds=60):
    """True once the condition holds: the page changes on its own time."""
    return bool(wait_until(condition, seconds))


def reaches(window, hash_route, seconds=60):
    """True once the address is hash_route and its screen is shown."""
    return eventually(lambda: route(window) == hash_route
                      and window.driver.find_elements(By.CSS_SELECTOR, SCREENS[hash_route]), seconds)


def page_text(window):
    return window.script("return document.body.innerText")


def shows(window, text, seconds=60):
    return eventually(lambda: text in page_text(window), seconds)


def header_title(window):
    """The organisation's name as the shell's header shows it, once the branding has loaded."""
    return window.script("const h = document.querySelector('app-dashboard header h1');"
                         "return h ? h.innerText.trim() : null")


def stored(window, key):
    return window.script("return localStorage.getItem(arguments[0])", key)


def button(window, label):
    return window.driver.find_element(By.XPATH, f"//button[normalize-space()='{label}']")


def type_into(window, field_id, text):
    """Types into a field of the first-run screen."""
    window.type_into(window.driver.find_element(By.CSS_SELECTOR, f"{SCREENS[FIRST_RUN]} #{field_id}"), text)


def small_png(path):
    """A 4 × 4 blue PNG, written by hand: the test needs no imaging library."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\x00" + b"\x20\x60\xc0" * 4 for _ in range(4))
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 4, 8, 2, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)
    return png


def png_data_url(data):
    return "data:image/png;base64," + base64.b64encode(data).decode()


def query(folders, sql):
    with sqlite3.connect(os.path.join(folders.data_dir, "stock.db")) as db:
        return db.execute(sql).fetchall()


# --- Steps of the journeys ----------------------------------------------------------------------

def create_administrator(window, logo=None):
    """Fills the first-run form and submits it; the new administrator is signed in."""
    type_into(window, "displayName", ORGANISATION)
    if logo:
        # The chooser the "Choisir une image" box opens is the system's; its file input takes the path.
        # The program runs on this machine: the driver takes the path itself, no upload.
        with window.driver.file_detector_context(UselessFileDetector):
            window.driver.find_element(By.CSS_SELECTOR, "input[type=file]").send_keys(logo)
        window.wait_until(lambda: window.driver.find_elements(By.XPATH, "//img[@alt='Logo']"))
    type_into(window, "username", USERNAME)
    type_into(window, "password", PASSWORD)
    type_into(window, "passwordConfirm", PASSWORD)
    button(window, "Créer le compte").click()


def sign_in(window, username, password):
    window.sign_in(username, password)


def open_signed_in(args, folders, check, logo=None):
    """A fresh program whose administrator was just created through the first-run screen."""
    window = Window(args, folders, ready=Window.APP_READY)
    try:
        check.true("starts on the first-run screen", reaches(window, FIRST_RUN))
        create_administrator(window, logo)
        check.true("first run lands on the home route", reaches(window, HOME))
        check.true("the header shows the organisation", eventually(
            lambda: header_title(window) == ORGANISATION))
    except Exception:
        window.close()
        raise
    return window


def restart(args, folders, window):
    window.close()
    return Window(args, folders, ready=Window.APP_READY)


# --- Cases --------------------------------------------------------------------------------------

def opens_on_first_run(args, folders, check):
    window = Window(args, folders, ready=Window.APP_READY)
    try:
        check.true("first-run route", reaches(window, FIRST_RUN))
        check.true("address on the private origin", window.driver.current_url.startswith(ORIGIN + "/"))
        check.true("the first-run form shows", shows(window, "Créer le compte"))
        text = page_text(window)
        for expected in FIRST_RUN_TEXTS:
            check.true(f"first-run text {expected!r}", expected in text)
        check.equal("title while the name is empty",
                    window.driver.find_element(By.TAG_NAME, "h1").text, "Nom de l'entreprise")
        window.screenshot(args.artifacts, "first-run.png")

        # While no administrator exists, every address ends on the first-run screen.
        for address in ("#/login", "#/", "#/settings", "#/nowhere"):
            window.script("location.hash = arguments[0]", address)
            check.true(f"{address} ends on the first run", reaches(window, FIRST_RUN))

        # The form's own checks, in their order, before any call.
        for name, username, password, confirmation, message in (
            ("no identifier", "   ", PASSWORD, PASSWORD, "Veuillez saisir un identifiant."),
            ("short password", USERNAME, "12345", "54321",
             "Le mot de passe doit contenir au moins 6 caractères."),
            ("confirmation differs", USERNAME, PASSWORD, PASSWORD + "x",
             "Les deux mots de passe ne correspondent pas."),
        ):
            type_into(window, "username", username)
            type_into(window, "password", password)
            type_into(window, "passwordConfirm", confirmation)
            button(window, "Créer le compte").click()
            check.true(f"{name}: message", shows(window, message))
            check.equal(f"{name}: stays", route(window), FIRST_RUN)
        check.equal("no account made", query(folders, "SELECT COUNT(*) FROM users"), [(0,)])
    finally:
        window.close()


# The header's badge and title: their boxes, and whether the title's text overflows its box.
HEADER_BOXES = """
const badge = document.querySelector('[data-badge]').getBoundingClientRect();
const title = document.querySelector('h1');
const card = title.closest('.auth-card').getBoundingClientRect();
const box = title.getBoundingClientRect();
return { badge: [badge.width, badge.height], inCard: box.left >= card.left && box.right <= card.right,
         overflows: title.scrollWidth > title.clientWidth };
"""


def long_organisation_name(args, folders, check):
    """A long organisation name wraps beside the badge, which keeps its 40 × 40 px and its two
    letters, at 1024 × 768 and 1366 × 768."""
    window = Window(args, folders, ready=Window.APP_READY)
    try:
        check.true("first-run route", reaches(window, FIRST_RUN))
        for name in ("Communauté d'agglomération du Pays de la Haute-Vallée et des Trois Rivières",
                     "Établissement-public-intercommunal-de-coopération-culturelle-et-technique"):
            type_into(window, "displayName", name)
            for width in (1024, 1366):
                window.driver.set_window_size(width, 768)
                eventually(lambda: window.script("return innerWidth") == width)
                check.equal(f"{width} px, {name[:12]}: title", window.driver.find_element(By.TAG_NAME, "h1").text, name)
                boxes = window.script(HEADER_BOXES)
                check.equal(f"{width} px, {name[:12]}: badge and title", boxes,
                            {"badge": [40, 40], "inCard": True, "overflows": False})
                check.equal(f"{width} px, {name[:12]}: badge letters",
                            window.driver.find_element(By.CSS_SELECTOR, "[data-badge]").text, name[:2].upper())
                window.screenshot(args.artifacts, f"first-run-long-name-{width}-{name[:4]}.png")
    finally:
        window.close()


def creates_administrator_with_logo(args, folders, check):
    logo_file = os.path.join(folders.root, "logo.png")
    logo = small_png(logo_file)
    window = Window(args, folders, ready=Window.APP_READY)
    try:
        check.true("first-run route", reaches(window, FIRST_RUN))
        type_into(window, "displayName", ORGANISATION)
        check.equal("title follows the name", window.driver.find_element(By.TAG_NAME, "h1").text, ORGANISATION)
        create_administrator(window, logo=logo_file)
        check.true("lands on the home route", reaches(window, HOME))
        check.true("the header shows the organisation", eventually(
            lambda: header_title(window) == ORGANISATION))
        check.equal("the header shows the logo", window.script(
            "const i = document.querySelector(\"app-dashboard header img[alt='Logo entreprise']\");"
            "return i ? i.getAttribute('src') : null"),
            png_data_url(logo))
        header = window.driver.find_element(By.CSS_SELECTOR, "app-dashboard header").text
        for entry in NAVIGATION:
            check.true(f"navigation {entry!r}", entry in header)
        check.true("token stored", (stored(window, TOKEN_KEY) or "").startswith("session_"))
        window.screenshot(args.artifacts, "home.png")
    finally:
        window.close()
    check.equal("the account", query(folders, "SELECT username, display_name FROM users"),
                [(USERNAME, ORGANISATION)])
    check.equal("the organisation's name",
                query(folders, "SELECT value FROM app_settings WHERE key = 'company_name'"), [(ORGANISATION,)])
    with open(os.path.join(folders.data_dir, "company_logo.png"), "rb") as f:
        check.equal("the logo's bytes", f.read(), logo)


def signs_out_and_in(args, folders, check):
    logo_file = os.path.join(folders.root, "logo.png")
    logo = small_png(logo_file)
    window = open_signed_in(args, folders, check, logo_file)
    try:
        button(window, "Déconnexion").click()
        check.true("sign-out goes to the sign-in screen", reaches(window, LOGIN))
        check.true("token removed", eventually(lambda: stored(window, TOKEN_KEY) is None))
        check.equal("session closed", query(folders, "SELECT COUNT(*) FROM sessions WHERE locked_at IS NULL"),
                    [(0,)])
        check.true("the sign-in screen shows the organisation", eventually(
            lambda: window.driver.find_element(By.TAG_NAME, "h1").text == ORGANISATION))
        check.equal("the sign-in screen shows the logo", window.script(
            "const i = document.querySelector(\"app-login img[alt='Logo entreprise']\");"
            "return i ? i.getAttribute('src') : null"), png_data_url(logo))
        text = page_text(window)
        for expected in SIGN_IN_TEXTS:
            check.true(f"sign-in text {expected!r}", expected in text)
        window.screenshot(args.artifacts, "sign-in.png")

        # Once the administrator exists, the first-run screen is out of reach.
        window.script("location.hash = '#/first-run'")
        check.true("first run ends on sign-in", reaches(window, LOGIN))

        sign_in(window, USERNAME, "wrong-password")
        check.true("wrong password: the message", shows(window, "Identifiants incorrects."))
        check.equal("wrong password: stays", route(window), LOGIN)
        check.equal("wrong password: identifier kept",
                    window.driver.find_element(By.ID, "username").get_attribute("value"), USERNAME)
        check.equal("wrong password: password kept",
                    window.driver.find_element(By.ID, "password").get_attribute("value"), "wrong-password")
        check.equal("wrong password: no token", stored(window, TOKEN_KEY), None)

        sign_in(window, "  " + USERNAME + "  ", PASSWORD)
        check.true("signing in lands on the home route", reaches(window, HOME))
        check.true("the header shows the organisation again", eventually(
            lambda: header_title(window) == ORGANISATION))
        check.true("token stored", (stored(window, TOKEN_KEY) or "").startswith("session_"))
        window.script("location.hash = '#/nowhere'")
        check.true("an unknown address ends on the home route", reaches(window, HOME))
    finally:
        window.close()


def session_survives_restart(args, folders, check):
    window = open_signed_in(args, folders, check)
    token = stored(window, TOKEN_KEY)
    window = restart(args, folders, window)
    try:
        check.true("opens on the home route", reaches(window, HOME))
        check.true("the header shows the organisation", eventually(
            lambda: header_title(window) == ORGANISATION))
        check.equal("the same token", stored(window, TOKEN_KEY), token)
    finally:
        window.close()


def unknown_token_leads_to_sign_in(args, folders, check):
    window = open_signed_in(args, folders, check)
    try:
        # A well-formed token the back end never issued.
        window.script("localStorage.setItem(arguments[0], arguments[1])", TOKEN_KEY, "session_" + "0" * 64)
        window = restart(args, folders, window)
        check.true("opens on the sign-in screen", reaches(window, LOGIN))
        check.true("the sign-in form shows", shows(window, "Se connecter"))
        check.equal("token removed", stored(window, TOKEN_KEY), None)
    finally:
        window.close()


def idle_session_signed_out(args, folders, check):
    window = open_signed_in(args, folders, check)
    try:
        # The time-out is read when the shell first shows, so the program starts again with it.
        window.script("localStorage.setItem(arguments[0], '1')", IDLE_KEY)
        window = restart(args, folders, window)
        check.true("opens on the home route", reaches(window, HOME))
        opened = time.monotonic()
        # Nothing touches the page from here on: no click, key, mouse movement or scroll.
        check.true("signed out after a minute without activity", reaches(window, LOGIN, 90))
        check.true("not before the minute", time.monotonic() - opened > 50)
        check.equal("token removed", stored(window, TOKEN_KEY), None)
        check.true("the sign-in form shows", shows(window, "Se connecter"))
        check.equal("session closed", query(folders, "SELECT COUNT(*) FROM sessions WHERE locked_at IS NULL"),
                    [(0,)])
    finally:
        window.close()


CASES = {f.__name__: f for f in (opens_on_first_run, long_organisation_name, creates_administrator_with_logo, signs_out_and_in,
                                 session_survives_restart, unknown_token_leads_to_sign_in,
                                 idle_session_signed_out)}

if __name__ == "__main__":
    sys.exit(run_case(CASES))
