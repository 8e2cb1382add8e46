"""Ends what a real-window test started before its temporary folder goes: the program, the driver
and the WebKit processes they spawned, which may outlive them and keep writing into the folder.
They are found by the HOME they inherited, which each test points into its own folder."""
import os
import shutil
import signal
import subprocess
import time


def environment_of(pid):
    """The environment a process started with, names and values as bytes."""
    with open(f"/proc/{pid}/environ", "rb") as f:
        return dict(entry.split(b"=", 1) for entry in f.read().split(b"\0") if b"=" in entry)


def command_of(pid):
    """A process's command name, as the system cuts it (15 bytes)."""
    with open(f"/proc/{pid}/comm", "rb") as f:
        return f.read().rstrip(b"\n")


def processes_at_home_in(root):
    """Pids of the processes whose HOME lies inside root."""
    prefix = os.path.join(root, "").encode()
    pids = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == os.getpid():
            continue
        try:
            if environment_of(name).get(b"HOME", b"").startswith(prefix):
                pids.append(int(name))
        except OSError:  # gone meanwhile, or another user's
            pass
    return pids


def processes_in_group(group):
    """Pids of the living processes of a process group (a zombie has ended already)."""
    pids = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat", "rb") as f:
                # After the command's name, which may hold anything, in parentheses: state,
                # parent, group.
                state, _, pgrp = f.read().rsplit(b")", 1)[1].split()[:3]
        except (OSError, ValueError):  # gone meanwhile
            continue
        if int(pgrp) == group and state != b"Z":
            pids.append(int(name))
    return pids


def wait_gone(find, seconds, sig=None):
    """Waits until find() lists no process, sending sig (when given) to each one found meanwhile,
    a process started since included; True when none is left."""
    deadline = time.monotonic() + seconds
    while pids := find():
        if time.monotonic() > deadline:
            return False
        for pid in pids if sig else ():
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        time.sleep(0.1)
    return True


def end_processes(find, seconds=5):
    """Asks the processes that find() lists to end, kills those still there after seconds, and
    waits for them to be gone."""
    return wait_gone(find, seconds, signal.SIGTERM) or wait_gone(find, seconds, signal.SIGKILL)


def stop(process, seconds=30):
    """Asks a program started by the test to end, kills it past seconds, and waits for it."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            process.kill()
    process.wait()


def remove_folder(root):
    """Ends the processes living in root, then removes it."""
    end_processes(lambda: processes_at_home_in(root))
    shutil.rmtree(root, ignore_errors=True)
