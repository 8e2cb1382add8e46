#!/usr/bin/python3
"""The page's alerts and questions, as the program's own dialogs in the real window.

Runs one case:  window_dialogs.py CASE --program build/tovalin-webdriver --driver /usr/bin/WebKitWebDriver
under a running X server (xvfb-run). The page asks through WebDriver; the dialog is found on the X
server and answered with real key presses and clicks (XTEST); the test build records what each
dialog showed (labels, default and focused button, places) in a file that the test names.
Prints a last line "N passed, M failed".
"""
import json
import os
import sys

from Xlib import X, XK, display
from Xlib.ext import xtest

from harness import Window, run_case
from waiting import wait_until
from window_close import windows_titled
from xshot import grab, write_png

TITLE = "Tovalin"
QUESTION = "Invalider ce mouvement ? Il ne comptera plus dans le stock. Cette action est irréversible."

# Asks the page's question once the driver's call has returned: the script then waits for the answer.
ASK = """
window.dialogAnswer = 'pending';
const [kind, message, value] = arguments;
setTimeout(() => { window.dialogAnswer = window[kind](message, value); });
"""


class Dialogs:
    """The program's window with the page's dialogs shown by the program itself."""

    def __init__(self, args, folders):
        self.args = args
        self.log = os.path.join(folders.root, "dialogs")
        # The program as users have it: its own dialogs, no compositing (pictures come from the
        # X server).
        folders.env.pop("TOVALIN_TEST_WEBKIT_DIALOGS", None)
        folders.env.pop("TOVALIN_TEST_COMPOSITING", None)
        folders.env["TOVALIN_TEST_DIALOG_LOG"] = self.log
        self.window = Window(args, folders)
        self.d = display.Display()
        self.main = wait_until(lambda: windows_titled(self.d, TITLE))[0]
        self.shown = 0

    def ask(self, kind, message, value=None):
        """Has the page ask; returns (the dialog's X window, what the program recorded of it)."""
        self.window.script(ASK, kind, message, value)
        dialog = wait_until(lambda: [w for w in windows_titled(self.d, TITLE) if w.id != self.main.id])
        if not dialog:
            raise AssertionError(f"no dialog for {kind}")
        self.shown += 1
        record = wait_until(lambda: os.path.exists(self.log) and len(open(self.log).readlines()) >= self.shown
                            and json.loads(open(self.log).readlines()[self.shown - 1]))
        return dialog[0], record

    def answer(self):
        """Waits for the dialog to close and reads what the page's call returned."""
        wait_until(lambda: len(windows_titled(self.d, TITLE)) == 1)
        return self.window.script("return window.dialogAnswer")

    def key(self, dialog, name):
        self.d.set_input_focus(dialog, X.RevertToParent, X.CurrentTime)
        code = self.d.keysym_to_keycode(XK.string_to_keysym(name))
        xtest.fake_input(self.d, X.KeyPress, code)
        xtest.fake_input(self.d, X.KeyRelease, code)
        self.d.sync()

    def click(self, dialog, button):
        place = self.d.screen().root.translate_coords(dialog, button["x"] + button["width"] // 2,
                                                      button["y"] + button["height"] // 2)
        xtest.fake_input(self.d, X.MotionNotify, x=place.x, y=place.y)
        xtest.fake_input(self.d, X.ButtonPress, 1)
        xtest.fake_input(self.d, X.ButtonRelease, 1)
        self.d.sync()

    def shot(self, name, dialog):
        """Keeps the whole screen (window and dialog) as an artifact, once the dialog is drawn: its
        text and buttons give it many colours, where a window mapped but not drawn has one."""
        if not self.args.artifacts:
            return
        def drawn():
            pixels = grab(dialog)[2]
            return len({pixels[i:i + 3] for i in range(0, len(pixels), 4)}) > 16
        wait_until(drawn)
        os.makedirs(self.args.artifacts, exist_ok=True)
        geometry = self.main.get_geometry()
        write_png(os.path.join(self.args.artifacts, name), *grab(self.d.screen().root, geometry.width,
                                                                  geometry.height))

    def close(self):
        self.window.close()
        self.d.close()


def button(record, label):
    return next(b for b in record["buttons"] if b["label"] == label)


def confirm_dialog(args, folders, check):
    dialogs = Dialogs(args, folders)
    try:
        d = dialogs.d
        dialog, record = dialogs.ask("confirm", QUESTION)
        check.equal("title, text and buttons", [record["title"], record["message"], record["modal"],
                                                [b["label"] for b in record["buttons"]]],
                    [TITLE, QUESTION, True, ["Annuler", "OK"]])
        check.equal("Annuler is the default and has the focus",
                    [(b["label"], b["default"], b["focus"]) for b in record["buttons"]],
                    [("Annuler", True, True), ("OK", False, False)])
        # What the desktop sees: a modal dialog of the main window, under the program's title.
        transient = dialog.get_wm_transient_for()
        check.equal("dialog of the main window", transient.id if transient else None, dialogs.main.id)
        state = dialog.get_full_property(d.intern_atom("_NET_WM_STATE"), X.AnyPropertyType)
        check.true("modal for the desktop", state and d.intern_atom("_NET_WM_STATE_MODAL") in state.value)
        dialogs.shot("dialog-confirm.png", dialog)

        dialogs.key(dialog, "Escape")
        check.equal("Escape answers false", dialogs.answer(), False)

        dialog, _ = dialogs.ask("confirm", QUESTION)
        dialogs.key(dialog, "Return")
        check.equal("Enter takes the default: false", dialogs.answer(), False)

        dialog, record = dialogs.ask("confirm", QUESTION)
        dialogs.click(dialog, button(record, "Annuler"))
        check.equal("Annuler answers false", dialogs.answer(), False)

        dialog, record = dialogs.ask("confirm", QUESTION)
        dialogs.click(dialog, button(record, "OK"))
        check.equal("OK answers true", dialogs.answer(), True)

        # The text is shown as it is, never read as markup.
        dialog, record = dialogs.ask("confirm", "<b>Quantité</b> & 5 < 6 %s")
        check.equal("text kept as given", record["message"], "<b>Quantité</b> & 5 < 6 %s")
        dialogs.key(dialog, "Escape")
        check.equal("answered", dialogs.answer(), False)
    finally:
        dialogs.close()


def alert_and_prompt_dialogs(args, folders, check):
    dialogs = Dialogs(args, folders)
    try:
        dialog, record = dialogs.ask("alert", "Sauvegarde créée.")
        check.equal("alert: title, text, one OK button, the default",
                    [record["title"], record["message"], record["modal"],
                     [(b["label"], b["default"], b["focus"]) for b in record["buttons"]]],
                    [TITLE, "Sauvegarde créée.", True, [("OK", True, True)]])
        dialogs.shot("dialog-alert.png", dialog)
        dialogs.key(dialog, "Return")
        check.equal("alert closed", dialogs.answer(), None)

        dialog, record = dialogs.ask("prompt", "Nom du fichier", "stock.csv")
        check.equal("prompt: title, text and buttons",
                    [record["title"], record["message"], [b["label"] for b in record["buttons"]]],
                    [TITLE, "Nom du fichier", ["Annuler", "OK"]])
        dialogs.shot("dialog-prompt.png", dialog)
        dialogs.key(dialog, "Return")
        check.equal("Enter in the field answers its text", dialogs.answer(), "stock.csv")

        dialog, record = dialogs.ask("prompt", "Nom du fichier", "stock.csv")
        dialogs.key(dialog, "Escape")
        check.equal("Escape answers null", dialogs.answer(), None)

        dialog, record = dialogs.ask("prompt", "Nom du fichier", "stock.csv")
        dialogs.click(dialog, button(record, "Annuler"))
        check.equal("Annuler answers null", dialogs.answer(), None)
    finally:
        dialogs.close()


CASES = {f.__name__: f for f in (confirm_dialog, alert_and_prompt_dialogs)}


if __name__ == "__main__":
    sys.exit(run_case(CASES))
