"""Ends what a real-window test started before its temporary folder goes: the program, the driver
and the WebKit processes they spawned, which may outlive them and keep writing into the folder.
They are found by the HOME they inherited, which each test points into its own folder."""
import os
import shutil
import signal
import time


def processes_at_home_in(root):
    """Pids of the processes whose HOME lies inside root."""
    prefix = b"HOME=" + os.path.join(root, "").encode()
    pids = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == os.getpid():
            continue
        try:
            with open(f"/proc/{name}/environ", "rb") as f:
                if any(entry.startswith(prefix) for entry in f.read().split(b"\0")):
                    pids.append(int(name))
        except OSError:  # gone meanwhile, or another user's
            pass
    return pids


def end_processes(root, seconds=5):
    """Asks the processes living in root to end, then kills those still there."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        deadline = time.monotonic() + seconds
        while True:
            pids = processes_at_home_in(root)
            if not pids:
                return
            if time.monotonic() > deadline:
                break
            for pid in pids:
                try:
                    os.kill(pid, sig)
                except ProcessLookupError:
                    pass
            time.sleep(0.1)


def remove_folder(root):
    """Ends the processes living in root, then removes it."""
    end_processes(root)
    shutil.rmtree(root, ignore_errors=True)
