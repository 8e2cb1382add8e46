#!/usr/bin/env python3
"""products_list with pictures, in a process of its own (tovalin-invoke), beside its floor: the
same picture files read and encoded by `base64 -w0` into a file. Two stores: 40 products with
pictures of 4 MB (phone photos) and 1,000 with pictures of 165 KB. Each round runs both, in turns
(which goes first alternates), after the files have been read once, so that both find them in the
page cache; the table gives the medians, their ratio, and the program's peak memory (maximum
resident set size) beside the reply's size.

    bench/pictures.py BUILD_DIR [--rounds N]
"""

import argparse
import os
import random
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

CASES = [(40, 4_000_000), (1000, 165_000)]
SEED = 20260314
MOVEMENTS_PER_PRODUCT = 20


def make_store(invoke, data, products, picture_bytes):
    """A store of `products` products, each with a picture of random bytes (photos do not
    compress) and movements spread over them at random; the picture rows as product_set_image
    writes them."""
    subprocess.run([invoke, "--data-dir", data, "dashboard_stats"], check=True, stdout=subprocess.DEVNULL)
    images = os.path.join(data, "images")
    os.makedirs(images, exist_ok=True)
    draw = random.Random(SEED)
    db = sqlite3.connect(os.path.join(data, "stock.db"))
    with db:
        db.execute("INSERT INTO users (id, username, password_hash) VALUES (1, 'admin', 'x')")
        db.execute("INSERT INTO categories (id, code, name) VALUES (1, 'CAT', 'Fournitures de bureau')")
        for i in range(1, products + 1):
            db.execute(
                "INSERT INTO products (id, code, name, category_id, unit, stock_minimum) VALUES (?, ?, ?, 1, 'pièce', ?)",
                (i, f"P{i:05d}", f"Article de bureau n° {i}", i % 7))
            path = os.path.join(images, f"product_{i}.png")
            with open(path, "wb") as picture:
                picture.write(draw.randbytes(picture_bytes))
            db.execute("INSERT INTO product_images (product_id, file_path, is_primary) VALUES (?, ?, 1)", (i, path))
        db.executemany(
            "INSERT INTO stock_movements (product_id, movement_type, quantity, movement_date, user_id) "
            "VALUES (?, ?, ?, '2026-03-14', 1)",
            [(draw.randint(1, products), draw.choice(["entree", "entree", "sortie"]), draw.randint(1, 9))
             for _ in range(products * MOVEMENTS_PER_PRODUCT)])
    db.close()
    return sorted(os.path.join(images, name) for name in os.listdir(images))


def timed(command, output):
    """Runs the command with its output into the file; wall seconds and peak memory in bytes."""
    with open(output, "wb") as out:
        start = time.perf_counter()
        process = subprocess.Popen(command, stdout=out)
        _, status, usage = os.wait4(process.pid, 0)
        seconds = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {' '.join(command[:4])}")
    return seconds, usage.ru_maxrss * 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    invoke = os.path.abspath(os.path.join(args.build, "tovalin-invoke"))
    if not shutil.which("base64"):
        sys.exit("base64 (coreutils) is needed")
    print(f"load average before: {' '.join(f'{x:.1f}' for x in os.getloadavg())} on {os.cpu_count()} processors")
    print(f"{'store':<16} {'reply MB':>9} {'floor s':>8} {'list s':>8} {'ratio':>6} {'peak MiB':>9} {'peak/reply':>11}")
    for products, picture_bytes in CASES:
        with tempfile.TemporaryDirectory(prefix="tovalin-pictures-") as folder:
            data = os.path.join(folder, "data")
            files = make_store(invoke, data, products, picture_bytes)
            floor_command = ["sh", "-c", 'cat "$@" | base64 -w0', "floor"] + files
            list_command = [invoke, "--data-dir", data, "products_list", "{}"]
            for path in files:  # into the page cache
                with open(path, "rb") as picture:
                    while picture.read(1 << 20):
                        pass
            floors, lists, peaks = [], [], []
            reply = 0
            for round_number in range(args.rounds):
                runs = [("floor", floor_command), ("list", list_command)]
                if round_number % 2:
                    runs.reverse()
                for name, command in runs:
                    output = os.path.join(folder, f"{name}.out")
                    seconds, peak = timed(command, output)
                    if name == "floor":
                        floors.append(seconds)
                    else:
                        lists.append(seconds)
                        peaks.append(peak)
                        reply = os.path.getsize(output)
                    os.remove(output)
            floor, listed, peak = statistics.median(floors), statistics.median(lists), statistics.median(peaks)
            print(f"{f'{products} x {picture_bytes // 1000} KB':<16} {reply / 1e6:>9.1f} {floor:>8.3f} {listed:>8.3f} "
                  f"{listed / floor:>6.2f} {peak / 2**20:>9.1f} {peak / reply:>11.2f}", flush=True)
    print(f"load average after: {' '.join(f'{x:.1f}' for x in os.getloadavg())}")


if __name__ == "__main__":
    main()
