"""What every real-window test shares: temporary HOME/XDG folders, a WebDriver session on the
program's main window, the bridge call from the page, the ways to a screen and through the sign-in,
checks counted as "N passed, M failed", and the runner of one named case.
"""
import argparse
import os
import socket
import sys
import tempfile
import traceback

from selenium import webdriver
from selenium.common.exceptions import StaleElementReferenceException, WebDriverException
from selenium.webdriver.common.by import By
from selenium.webdriver.webkitgtk.options import Options
from selenium.webdriver.webkitgtk.service import Service

from processes import end_processes, processes_in_group, remove_folder, wait_gone
from waiting import wait_until

ORIGIN = "tovalin://localhost"

# Calls the bridge and hands back {"ok": value} or {"err": failure, "type": typeof failure}.
INVOKE = """
const done = arguments[arguments.length - 1];
const [cmd, args] = arguments;
window.__TOVALIN_INTERNALS__.invoke(cmd, args === null ? undefined : args)
  .then((value) => done({ ok: value === undefined ? '<undefined>' : value }),
        (failure) => done({ err: failure, type: typeof failure }));
"""

# The sign-in and home screens' own elements.
SIGN_IN_SCREEN = "app-login"
HOME_SCREEN = "app-home"

# Answers after two frames: by then the frame holding the page's current state has been presented.
PAINTED = """
const done = arguments[arguments.length - 1];
requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
"""


class Folders:
    """A temporary HOME with its XDG folders, kept across restarts of one case."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="tovalin-e2e-")
        self.env = dict(os.environ)
        for name, sub in (("HOME", "home"), ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"),
                          ("XDG_CONFIG_HOME", "config"), ("XDG_RUNTIME_DIR", "runtime")):
            path = os.path.join(self.root, sub)
            os.makedirs(path, mode=0o700)
            self.env[name] = path
        self.save_answer = os.path.join(self.root, "save-answer")
        self.open_log = os.path.join(self.root, "opened")
        self.env["TOVALIN_TEST_SAVE_DIALOG"] = self.save_answer
        self.env["TOVALIN_TEST_OPEN_LOG"] = self.open_log
        # Each navigation that the window refuses, one address a line.
        self.refused_log = os.path.join(self.root, "refused")
        self.env["TOVALIN_TEST_REFUSED_LOG"] = self.refused_log
        # The page's questions show in WebKit's own dialog, which the driver sees and answers
        # (switch_to.alert); the program's own dialog is tested on the X server.
        self.env["TOVALIN_TEST_WEBKIT_DIALOGS"] = "1"
        # WebDriver's screenshots need WebKit's compositing, which the program turns off.
        self.env["TOVALIN_TEST_COMPOSITING"] = "1"
        # No network: nothing may try a proxy.
        for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"):
            self.env.pop(name, None)

    @property
    def data_dir(self):
        return os.path.join(self.env["XDG_DATA_HOME"], "org.tovalin.stock")

    def cleanup(self):
        remove_folder(self.root)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Window:
    """One run of the program with a WebDriver session on its main window."""

    # The fixture page marks itself ready; the application is ready once its root component drew.
    FIXTURE_READY = "return document.body && document.body.dataset.ready"
    APP_READY = "return !!document.querySelector('app-root') && document.querySelector('app-root').children.length > 0"

    def __init__(self, args, folders, program=None, ready=FIXTURE_READY):
        options = Options()
        options.binary_location = program or args.program
        # The session is matched by the program's own name, which it gives the automation session.
        options.set_capability("browserName", "Tovalin")
        # The driver starts the program, which inherits the driver's environment. In a process
        # group of its own, which close() ends whole.
        self.service = Service(executable_path=args.driver, port=free_port(), env=folders.env,
                               log_path=os.path.join(folders.root, "driver.log"),
                               popen_kw={"start_new_session": True})
        self.service.start()
        self.group = self.service.process.pid
        self.driver = webdriver.Remote(command_executor=self.service.service_url, options=options)
        # The page's frames can take tens of seconds under a software renderer on a busy machine;
        # a script that waits for them (or for the program's answer) is given time enough.
        self.driver.set_script_timeout(90)
        self.wait_until(lambda: self.driver.execute_script(ready))

    def wait_until(self, condition, seconds=60):
        value = wait_until(condition, seconds)
        if not value:
            raise AssertionError("condition not met in time")
        return value

    # --- screens ---------------------------------------------------------------------------------
    # A screen is waited for by the element that it alone draws (its component, as app-login):
    # never by a field, a text or the shell's header, which another screen may hold as well, and
    # the screen being left may still show.

    def show(self, route, screen):
        """Goes to the address #/route and waits for the screen it leads to; answers its element."""
        self.script("location.hash = arguments[0]", "#/" + route)
        return self.wait_screen(screen)

    def wait_screen(self, screen, seconds=60):
        """Waits until the screen whose own element is `screen` is shown; answers that element."""
        return self.wait_until(lambda: self.driver.find_elements(By.CSS_SELECTOR, screen), seconds)[0]

    def type_into(self, field, text):
        """Replaces what the field holds by text, typed as a user would."""
        # WebKitWebDriver first asks the page whether the field takes files; on a machine loaded
        # enough, that question can fail ("Could not parse element file upload information")
        # before a key is typed: the field is then typed into again, as a user would retry.
        for attempt in range(3):
            field.clear()
            if not text:  # nothing to type: the page is told the field was emptied, as typing would
                self.script("arguments[0].dispatchEvent(new Event('input'))", field)
                return
            try:
                field.send_keys(text)
                return
            except WebDriverException as error:
                if "file upload information" not in str(error) or attempt == 2:
                    raise

    def fill_sign_in(self, username, password):
        """Opens the sign-in screen and fills in its form. The first-run screen, which the program
        may still show, has fields of the same names: only the sign-in screen's are typed into."""
        # The sign-in screen can be drawn anew while the first navigation settles on a loaded
        # machine: it is then found and filled again.
        for attempt in range(3):
            try:
                screen = self.show("login", SIGN_IN_SCREEN)
                self.type_into(screen.find_element(By.CSS_SELECTOR, "#username"), username)
                self.type_into(screen.find_element(By.CSS_SELECTOR, "#password"), password)
                return screen
            except StaleElementReferenceException:
                if attempt == 2:
                    raise

    def sign_in(self, username, password):
        """Signs in through the sign-in screen; the home screen or the form's message follows."""
        self.fill_sign_in(username, password).find_element(By.CSS_SELECTOR, "button[type=submit]").click()

    def signed_in(self, seconds=60):
        """Waits for the home screen, where a sign-in leads; answers it, or None."""
        found = wait_until(lambda: self.driver.find_elements(By.CSS_SELECTOR, HOME_SCREEN), seconds)
        return found[0] if found else None

    def settled(self):
        """Waits until the page has drawn and painted what it holds now: everything the program
        answered before this call has reached the page and been handled (the page takes the
        program's messages in order), and the screen shows its effect."""
        self.async_script(PAINTED)

    def invoke(self, cmd, args=None):
        return self.driver.execute_async_script(INVOKE, cmd, args)

    def script(self, source, *args):
        return self.driver.execute_script(source, *args)

    def async_script(self, source, *args):
        return self.driver.execute_async_script(source, *args)

    def screenshot(self, folder, name):
        """Saves what the window shows into folder (when one is given), once the page's current
        state is on screen: the view may still be presenting an older frame (the first frames after
        start can take seconds under a software renderer)."""
        if not folder:
            return
        self.async_script(PAINTED)
        os.makedirs(folder, exist_ok=True)
        self.driver.save_screenshot(os.path.join(folder, name))

    def close(self):
        """Ends the run as a window's closing would, in order: the session ends (and with it the
        program), the program's WebKit processes are left to end by themselves, and the driver
        stops. The network process writes the page's local storage on its way out: a signal that
        reached it then would cut the write. Only what outlives a generous wait is asked to end,
        and killed past a second one."""
        try:
            self.driver.quit()
        except WebDriverException:
            pass
        wait_gone(lambda: [pid for pid in processes_in_group(self.group) if pid != self.group], 60)
        self.service.stop()
        end_processes(lambda: processes_in_group(self.group), 30)


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def equal(self, name, got, expected):
        if got == expected:
            self.passed += 1
        else:
            self.failed += 1
            print(f"FAIL {name}: expected {expected!r}, got {got!r}")

    def true(self, name, value):
        self.equal(name, bool(value), True)


def run_case(cases):
    """Runs the case named on the command line, with fresh folders; exit code 1 on any failure."""
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(cases))
    parser.add_argument("--program", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--artifacts", help="folder for screenshots kept after the run")
    args = parser.parse_args()
    folders = Folders()
    check = Checks()
    try:
        cases[args.case](args, folders, check)
    except Exception:  # a crash of the case counts as one failure, with its trace
        traceback.print_exc()
        check.failed += 1
        log = os.path.join(folders.root, "driver.log")
        if os.path.exists(log):
            with open(log) as f:
                print("driver log:\n" + f.read()[-4000:])
    finally:
        folders.cleanup()
    print(f"{check.passed} passed, {check.failed} failed")
    return 1 if check.failed else 0
