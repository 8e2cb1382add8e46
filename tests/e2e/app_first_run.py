#!/usr/bin/python3
"""Journeys through the real front end, from a fresh data folder: first run and sign-in.

# cases: opens_on_first_run
"""
import os
import sys

from harness import ORIGIN, Window, run_case


def opens_on_first_run(args, folders, check):
    window = Window(args, folders, ready=Window.APP_READY)
    try:
        check.true("first-run route", window.wait_until(
            lambda: window.script("return location.hash") == "#/first-run"))
        check.true("address on the private origin", window.driver.current_url.startswith(ORIGIN + "/"))
        check.true("the first-run form shows", window.wait_until(
            lambda: "Créer le compte" in window.script("return document.body.innerText")))
        if args.artifacts:
            os.makedirs(args.artifacts, exist_ok=True)
            window.driver.save_screenshot(os.path.join(args.artifacts, "first-run.png"))
    finally:
        window.close()


CASES = {f.__name__: f for f in (opens_on_first_run,)}

if __name__ == "__main__":
    sys.exit(run_case(CASES))
