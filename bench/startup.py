#!/usr/bin/python3
"""Start-up of the real window: time to the first screen drawn, and memory of the processes.

Run under a virtual X server, with the release program:
  xvfb-run -a -s "-screen 0 1920x1080x24" /usr/bin/python3 bench/startup.py build/tovalin [--runs 7] [--shots DIR]

Each start gets a fresh HOME (the first-run screen, as a new user sees it). The window's pixels are
read from the X server every few milliseconds until they have not changed for a while; the first
screen is drawn at the first moment from which every frame matches the settled one (99 % of the
sampled pixels). Memory is read once the screen has settled: the proportional set size (PSS, shared
pages divided among the processes that map them) and the resident set size (RSS) of the program
and every process it started (WebKitWebProcess, WebKitNetworkProcess, and the sandbox's helpers).

Two variants run interleaved, start by start, so that both meet the same machine load: the program
as built, and the same program with WebKit's compositing forced on (WEBKIT_FORCE_COMPOSITING_MODE=1,
WebKit's default for a web view). Medians are printed per variant; --shots keeps one settled
screen of each as a PNG.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from Xlib import display

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from window_close import windows_titled  # noqa: E402
from xshot import grab, write_png  # noqa: E402

TITLE = "Tovalin"
VARIANTS = (("as built", {}), ("compositing forced", {"WEBKIT_FORCE_COMPOSITING_MODE": "1"}))
SAMPLE_STRIDE = 397   # bytes between two sampled bytes of a frame (a prime: no alignment with rows)
SAME = 0.99           # share of sampled bytes that makes two frames the same screen
QUIET = 2.5           # seconds without change after which the screen has settled
LIMIT = 30.0          # seconds after which a start counts as failed


def similarity(a, b):
    return sum(x == y for x, y in zip(a, b)) / len(a)


def descendants(pid):
    """The process and every process below it, as {pid: name}."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        parent = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(parent, []).append((int(entry), name))
    found = {}
    pending = [(pid, "program")]
    while pending:
        current, name = pending.pop()
        found[current] = name
        pending.extend(children.get(current, []))
    return found


def memory_kib(pid):
    """(PSS, RSS) in KiB of one process, or None when it has gone."""
    values = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                key, _, rest = line.partition(":")
                if key in ("Pss", "Rss"):
                    values[key] = int(rest.split()[0])
    except OSError:
        return None
    return values.get("Pss", 0), values.get("Rss", 0)


def process_kind(name):
    if name == "program":
        return "UI"
    if name.startswith("WebKitWebProces"):
        return "WebKitWebProcess"
    if name.startswith("WebKitNetworkPr"):
        return "WebKitNetworkProcess"
    return "other"


def one_start(program, extra_env, shot=None):
    """Starts the program once; returns (seconds to the first screen drawn, {kind: (PSS, RSS)})."""
    d = display.Display()
    root = tempfile.mkdtemp(prefix="tovalin-startup-")
    env = dict(os.environ, WEBKIT_DISABLE_DMABUF_RENDERER="1", **extra_env)
    for name, sub in (("HOME", "home"), ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"),
                      ("XDG_CONFIG_HOME", "config")):
        env[name] = os.path.join(root, sub)
        os.makedirs(env[name], mode=0o700)
    start = time.monotonic()
    process = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = None
        while window is None and time.monotonic() - start < LIMIT:
            found = windows_titled(d, TITLE)
            window = found[0] if found else None
            if window is None:
                time.sleep(0.005)
        if window is None:
            raise RuntimeError("no window")
        frames = []  # (seconds since start, sampled bytes)
        last_change = time.monotonic()
        image = None
        while time.monotonic() - start < LIMIT:
            image = grab(window)
            now = time.monotonic()
            sample = image[2][::SAMPLE_STRIDE]
            if frames and similarity(frames[-1][1], sample) < SAME:
                last_change = now
            frames.append((now - start, sample))
            if now - last_change > QUIET and len(set(sample)) > 8:
                break
            time.sleep(0.01)
        settled = frames[-1][1]
        first = frames[-1][0]
        for seconds, sample in reversed(frames):
            if similarity(sample, settled) < SAME:
                break
            first = seconds
        memory = {}
        for pid, name in descendants(process.pid).items():
            kib = memory_kib(pid)
            if kib:
                kind = process_kind(name)
                pss, rss = memory.get(kind, (0, 0))
                memory[kind] = (pss + kib[0], rss + kib[1])
        if shot:
            write_png(shot, *image)
        return first, memory
    finally:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        d.close()
        shutil.rmtree(root, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--shots", help="folder for one settled screen of each variant")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    if args.shots:
        os.makedirs(args.shots, exist_ok=True)
    results = {label: [] for label, _ in VARIANTS}
    for run in range(args.runs):
        for label, extra_env in VARIANTS:
            shot = None
            if args.shots and run == 0:
                shot = os.path.join(args.shots, "startup-" + label.replace(" ", "-") + ".png")
            seconds, memory = one_start(program, extra_env, shot)
            results[label].append((seconds, memory))
            total = sum(pss for pss, _ in memory.values())
            print(f"run {run + 1} {label}: first screen {seconds:.2f} s, PSS {total / 1024:.0f} MiB", flush=True)
    print()
    kinds = ("UI", "WebKitWebProcess", "WebKitNetworkProcess", "other")
    print("| variant | first screen s | " + " | ".join(f"{k} PSS MiB" for k in kinds) + " | total PSS MiB | total RSS MiB |")
    print("|---|---|" + "---|" * (len(kinds) + 2))
    for label, runs in results.items():
        def median_mib(kind, index):
            return statistics.median(m.get(kind, (0, 0))[index] for _, m in runs) / 1024
        seconds = statistics.median(s for s, _ in runs)
        total_pss = statistics.median(sum(v[0] for v in m.values()) for _, m in runs) / 1024
        total_rss = statistics.median(sum(v[1] for v in m.values()) for _, m in runs) / 1024
        print(f"| {label} | {seconds:.2f} | " + " | ".join(f"{median_mib(k, 0):.0f}" for k in kinds)
              + f" | {total_pss:.0f} | {total_rss:.0f} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
