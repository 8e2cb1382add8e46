"""Polling for the real-window tests: the window and its page change on their own time."""
import time

from selenium.common.exceptions import StaleElementReferenceException


def wait_until(condition, seconds=60):
    """Returns the first true value of condition(), polled every 0.1 s, or the last value at the end.
    The time limit only ends a wait that would never end: a loaded machine may take long.

    An element that the page replaced while the condition looked at it means "not yet": the
    screen is being drawn again, and the next poll sees the new one."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            value = condition()
        except StaleElementReferenceException:
            value = None
        if value:
            return value
        time.sleep(0.1)
    return condition()
