"""Polling for the real-window tests: the window and its page change on their own time."""
import time


def wait_until(condition, seconds=15):
    """Returns the first true value of condition(), polled every 0.1 s, or the last value at the end."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    return condition()
