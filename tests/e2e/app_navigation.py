#!/usr/bin/python3
"""A day of moves between the screens in the real window: every navigation made by a screen's own
link reaches its screen, long past the web view's history limit of 100 entries, and also when the
web view refuses to write the history (more than 100 writes within ten seconds, which a quick run of
scripted moves reaches).

# cases: links_over_a_day
"""
import sys

from app_stock import start, stocked_products
from harness import run_case

NAVIGATIONS = 2_000

# The round the user makes, over and over: each step the link clicked (a selector) and what only
# the screen it leads to shows, drawn.
ROUND = [
    ("app-dashboard nav a[href='#/products']", "app-products-list [data-product]"),
    ("app-products-list [data-product] a[href^='#/products/']", "app-product-form [data-submit]:not([disabled])"),
    ("app-product-form a[href='#/products']", "app-products-list [data-product]"),
    ("app-products-list [data-new-product]", "app-product-form input[name=code]"),
    ("app-dashboard nav a[href='#/movements']", "app-movements-list [data-movement]"),
    ("app-dashboard nav a[href='#/reports']", "app-reports-page [data-section=exports]"),
    ("app-dashboard nav a[href='#/settings']", "app-settings-page [data-card=session]"),
    ("app-dashboard nav a[href='#/']", "app-home [data-figure]"),
]

# Makes `count` navigations of the round by clicking the links, each link waited for (up to 20 s)
# and each navigation too, until its screen is drawn and the address is the link's; before every
# other one, the history writes the web view allows are used up. Resolves with the navigations
# made, how many of them met a refusing history and, at the first that did not arrive, where it
# stood.
DAY = """
const [round, count] = arguments;
const done = arguments[arguments.length - 1];
const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
const spend = () => {
  for (let i = 0; i <= 100; i++) {
    try { history.replaceState(history.state, ''); } catch { return true; }
  }
  return false;
};
let refused = 0;
(async () => {
  for (let n = 0; n < count; n++) {
    const [link, screen] = round[n % round.length];
    if (n % 2 === 1 && spend()) refused++;
    // The link may take a frame more than the screen's own mark to get its address.
    let deadline = performance.now() + 20000;
    let anchor;
    while (!(anchor = document.querySelector(link))) {
      if (performance.now() > deadline) return { made: n, missing: link, at: location.hash };
      await frame();
    }
    const address = anchor.getAttribute('href');
    anchor.click();
    deadline = performance.now() + 20000;
    while (!(document.querySelector(screen) && location.hash === address)) {
      if (performance.now() > deadline) return { made: n, expected: address, screen, at: location.hash };
      await frame();
    }
  }
  return { made: count, refused, history: history.length };
})().then(done, (failure) => done({ failure: String(failure) }));
"""


def links_over_a_day(args, folders, check):
    app, token, category = start(args, folders, "links_over_a_day")
    try:
        stocked_products(app, token, category, (("PAP-A4", "Papier A4"), ("STY-B", "Stylo bleu")), 5)
        check.true("signed in", app.sign_in())
        app.driver.set_script_timeout(1800)
        day = app.window.async_script(DAY, [list(step) for step in ROUND], NAVIGATIONS)
        check.equal("every navigation reached its screen", day.get("made"), NAVIGATIONS)
        check.equal("every other one met a refusing history", day.get("refused"), NAVIGATIONS // 2)
        if day.get("made") != NAVIGATIONS:
            print(f"stopped at: {day}")
        print(f"{day.get('made')} navigations, {day.get('refused')} with the history refused; the history holds "
              f"{day.get('history')} entries")
        app.shot("after-a-day")
    finally:
        app.close()


CASES = {f.__name__: f for f in (links_over_a_day,)}


if __name__ == "__main__":
    sys.exit(run_case(CASES))
