"""remove_folder ends every process living in the folder, the one that ignores SIGTERM and the
grandchild in a session of its own included, leaves a process living elsewhere alone, and removes
the folder. A process group is waited for while it ends by itself, and killed only past a wait;
stop() does the same for one program."""
import os
import signal
import subprocess
import sys
import tempfile
import time

from processes import end_processes, processes_at_home_in, processes_in_group, remove_folder, stop, wait_gone
from waiting import wait_until

root = tempfile.mkdtemp(prefix="tovalin-e2e-")
elsewhere = tempfile.mkdtemp(prefix="tovalin-e2e-other-")
os.makedirs(os.path.join(root, "home"))
env = dict(os.environ, HOME=os.path.join(root, "home"))
# A child that ignores SIGTERM and keeps writing into the folder, and a grandchild that left the
# process group, as WebKit's processes may.
script = ("trap '' TERM; setsid sh -c 'while :; do date > \"$HOME/grandchild\"; sleep 0.1; done' & "
          "while :; do date > \"$HOME/child\"; sleep 0.1; done")
child = subprocess.Popen(["sh", "-c", script], env=env)
other = subprocess.Popen(["sleep", "60"], env=dict(os.environ, HOME=elsewhere))
failed = 0


def check(name, got, expected):
    global failed
    if got != expected:
        failed += 1
        print(f"FAIL {name}: expected {expected!r}, got {got!r}")


# The two shells and, most of the time, a sleep of each: the most seen in one look is kept, since
# another look may fall between one sleep and the next. Looked for until seen, however slowly the
# machine starts them.
deadline = time.monotonic() + 60
found = 0
while found < 4 and time.monotonic() < deadline:
    found = max(found, len(processes_at_home_in(root)))
    time.sleep(0.1)
check("processes found", found >= 4, True)
remove_folder(root)
child.wait(timeout=5)
check("none left", processes_at_home_in(root), [])
check("folder removed", os.path.exists(root), False)
check("a process living elsewhere stays", other.poll(), None)
other.kill()
other.wait()
os.rmdir(elsewhere)

# A process group as the driver leaves it once its session ends. One that finishes by itself within
# the wait (a write on its way out) is left to finish and gets no signal.
marker = root + "-marker"
finishing = subprocess.Popen(["sh", "-c", "trap 'echo signalled > \"$1\"; exit 1' TERM; sleep 1 & wait; "
                              "echo finished > \"$1\"", "sh", marker], start_new_session=True)
check("a group that ends by itself is waited for",
      wait_gone(lambda: processes_in_group(finishing.pid), 60), True)
with open(marker) as f:
    check("and not signalled", (f.read(), finishing.wait()), ("finished\n", 0))
os.remove(marker)

# One that ignores SIGTERM, with its child, is killed past the second wait and gone after it.
stubborn = subprocess.Popen(["sh", "-c", "trap '' TERM; sleep 60 & exec sleep 60"], start_new_session=True)
wait_until(lambda: len(processes_in_group(stubborn.pid)) == 2, 30)
check("a stubborn group ends", end_processes(lambda: processes_in_group(stubborn.pid), 1), True)
check("killed", (stubborn.wait(), processes_in_group(stubborn.pid)), (-signal.SIGKILL, []))

def ignores_term(pid):
    """Whether the process has set SIGTERM aside (its shell has run the trap)."""
    with open(f"/proc/{pid}/status") as f:
        mask = next(line.split()[1] for line in f if line.startswith("SigIgn:"))
    return bool(int(mask, 16) & (1 << (signal.SIGTERM - 1)))


# A program of the test's own: asked to end, and killed only when it does not.
polite = subprocess.Popen(["sleep", "60"])
stop(polite)
deaf = subprocess.Popen(["sh", "-c", "trap '' TERM; while :; do sleep 0.1; done"])
wait_until(lambda: ignores_term(deaf.pid), 30)
stop(deaf, 1)
check("stop: terminated, or killed past the wait", (polite.returncode, deaf.returncode),
      (-signal.SIGTERM, -signal.SIGKILL))
print(f"{9 - failed} passed, {failed} failed")
sys.exit(1 if failed else 0)
