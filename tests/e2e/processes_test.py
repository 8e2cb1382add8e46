"""remove_folder ends every process living in the folder, the one that ignores SIGTERM and the
grandchild in a session of its own included, leaves a process living elsewhere alone, and removes
the folder."""
import os
import subprocess
import sys
import tempfile
import time

from processes import processes_at_home_in, remove_folder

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
# another look may fall between one sleep and the next.
deadline = time.monotonic() + 5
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
print(f"{4 - failed} passed, {failed} failed")
sys.exit(1 if failed else 0)
