#!/usr/bin/python3
"""Start-up of the real window: time to the first screen drawn, and memory of the processes.

Run under a virtual X server (make bench-startup does this after building both programs):
  xvfb-run -a -s "-screen 0 1920x1080x24" /usr/bin/python3 bench/startup.py build/tovalin \
      --compare build/tovalin-compositing [--runs 7] [--shots DIR]

The program draws its pages without WebKit's compositing; build/tovalin-compositing is the same
program with compositing left on (WebKit's default). Their starts are interleaved, so that both meet
the same machine load, each with a fresh HOME (the first-run screen, as a new user sees it).

The window's pixels are read from the X server every few milliseconds until they have not changed
for a while; the first screen is drawn at the first moment from which every frame matches the
settled one (99 % of the sampled pixels). Memory is read once the screen has settled: the
proportional set size (PSS, each shared page divided among the processes that map it) and the
resident set size (RSS, shared pages counted in each process) of the program and every process it
started (WebKitWebProcess, WebKitNetworkProcess, the sandbox's helpers).

The compositing build runs twice: with WebKit's default GPU (DMA-BUF) buffers, which a display
without a GPU, such as Xvfb, gets drawn in software, and with its shared-memory buffers
(WEBKIT_DMABUF_RENDERER_FORCE_SHM=1). A start whose window is still blank after 30 s counts as
not drawn.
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
SHM = {"WEBKIT_DMABUF_RENDERER_FORCE_SHM": "1"}
SAMPLE_STRIDE = 397   # bytes between two sampled bytes of a frame (a prime: no alignment with rows)
SAME = 0.99           # share of sampled bytes that makes two frames the same screen
QUIET = 2.5           # seconds without change after which the screen has settled
LIMIT = 30.0          # seconds after which a start counts as not drawn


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


def rollup_kib(pid, keys):
    """{key: KiB} of the named lines of one process's smaps_rollup, or None when it has gone."""
    values = dict.fromkeys(keys, 0)
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                key, _, rest = line.partition(":")
                if key in values:
                    values[key] = int(rest.split()[0])
    except OSError:
        return None
    return values


def memory_kib(pid):
    """(PSS, RSS) in KiB of one process, or None when it has gone."""
    values = rollup_kib(pid, ("Pss", "Rss"))
    return (values["Pss"], values["Rss"]) if values else None


def process_kind(name):
    if name == "program":
        return "UI"
    if name.startswith("WebKitWebProces"):
        return "WebKitWebProcess"
    if name.startswith("WebKitNetworkPr"):
        return "WebKitNetworkProcess"
    return "other"


def one_start(program, extra_env, shot=None):
    """Starts the program once; returns (seconds to the first screen drawn or None when the window
    stayed blank, {kind: (PSS, RSS)})."""
    d = display.Display()
    root = tempfile.mkdtemp(prefix="tovalin-startup-")
    env = dict(os.environ, **extra_env)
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
        first = frames[-1][0] if len(set(settled)) > 8 else None
        for seconds, sample in reversed(frames if first is not None else []):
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
    parser.add_argument("--compare", help="the same program with compositing left on")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--shots", help="folder for one settled screen of each variant")
    args = parser.parse_args()
    variants = [("without compositing", os.path.abspath(args.program), {})]
    if args.compare:
        compare = os.path.abspath(args.compare)
        variants += [("compositing, shared-memory buffers", compare, SHM),
                     ("compositing, GPU buffers (WebKit's default)", compare, {})]
    if args.shots:
        os.makedirs(args.shots, exist_ok=True)
    results = {label: [] for label, _, _ in variants}
    for run in range(args.runs):
        for number, (label, program, extra_env) in enumerate(variants):
            shot = os.path.join(args.shots, f"startup-{number + 1}.png") if args.shots and run == 0 else None
            seconds, memory = one_start(program, extra_env, shot)
            results[label].append((seconds, memory))
            total = sum(pss for pss, _ in memory.values())
            drawn = f"{seconds:.2f} s" if seconds is not None else "not drawn"
            print(f"run {run + 1}, {label}: first screen {drawn}, PSS {total / 1024:.0f} MiB", flush=True)
    print()
    kinds = ("UI", "WebKitWebProcess", "WebKitNetworkProcess", "other")
    print("| variant | first screen s | " + " | ".join(f"{k} PSS MiB" for k in kinds)
          + " | total PSS MiB | total RSS MiB |")
    print("|---|---|" + "---|" * (len(kinds) + 2))
    for label, runs in results.items():
        def median_mib(values):
            return f"{statistics.median(values) / 1024:.0f}"
        drawn = [s for s, _ in runs if s is not None]
        seconds = (f"{statistics.median(drawn):.2f}" if len(drawn) == len(runs)
                   else f"not drawn in {len(runs) - len(drawn)} of {len(runs)}")
        print(f"| {label} | {seconds} | "
              + " | ".join(median_mib([m.get(k, (0, 0))[0] for _, m in runs]) for k in kinds)
              + f" | {median_mib([sum(v[0] for v in m.values()) for _, m in runs])}"
              + f" | {median_mib([sum(v[1] for v in m.values()) for _, m in runs])} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
