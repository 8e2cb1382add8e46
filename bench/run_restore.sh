#!/usr/bin/env bash
# Restore of a backup of the benchmark ledger (1M movements by default): the time of a whole
# backup_restore through tovalin-invoke (start-up included), and, in the sqlite3 shell on the same
# backup file, the checks that the restore runs on its copy (integrity_check, then
# foreign_key_check, read through the same memory map and page cache) beside the quick_check
# alone. The three alternate for ROUNDS rounds (default 3), files warm in the page cache; medians
# in seconds, and the backup's size.
#
#   bench/run_restore.sh BUILD_DIR [MOVEMENTS]
set -euo pipefail

source "$(dirname "$0")/store_bench.sh"
rounds=${ROUNDS:-3}

BENCH_TOKEN=$token "$(dirname "$0")/make_store.sh" "$invoke" "$work/data" "$movements" "$products"
backup="$work/backup.sqlite"
"$invoke" --data-dir "$work/data" backup_create "{\"payload\":{\"token\":\"$token\",\"output_path\":\"$backup\"}}" >/dev/null

seconds_of() {  # runs "$@" and prints its wall time in nanoseconds; its output must be $expected
    local t0 t1 out
    t0=$(now_ns)
    out=$("$@")
    t1=$(now_ns)
    [ "$out" == "$expected" ] || { echo "unexpected output of $*: $out" >&2; exit 1; }
    echo $((t1 - t0))
}

restore=() quick=() full=()
for _ in $(seq "$rounds"); do
    expected=null
    restore+=("$(seconds_of "$invoke" --data-dir "$work/data" backup_restore \
        "{\"payload\":{\"token\":\"$token\",\"path\":\"$backup\"}}")")
    expected=ok
    quick+=("$(seconds_of sqlite3 "$backup" "PRAGMA quick_check")")
    expected=$'2147418112\nok'
    full+=("$(seconds_of sqlite3 "$backup" "PRAGMA mmap_size = 2147418112; PRAGMA cache_size = -65536;
                                          PRAGMA integrity_check; PRAGMA foreign_key_check")")
done

printf '%-10s %9s %12s %12s %20s\n' movements "file MB" "restore s" "quick_check s" "integrity+fk check s"
printf '%-10s %9s %12s %12s %20s\n' "$movements" "$(($(stat -c %s "$backup") / 1000000))" \
    "$(median "${restore[@]}")" "$(median "${quick[@]}")" "$(median "${full[@]}")"
