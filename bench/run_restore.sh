#!/usr/bin/env bash
# Restore of a backup of the benchmark ledger (1M movements by default): the time of a whole
# backup_restore through tovalin-invoke (start-up included), and, on the same backup file, the
# checks that the restore runs on its copy: in the sqlite3 shell integrity_check, then
# foreign_key_check (read through the same memory map and page cache), and the program's own check
# of every stored value (values-check-bench), beside the quick_check alone, the engine's cheapest
# read of every page. The four alternate for ROUNDS rounds (default 3), files warm in the page
# cache; medians in seconds, the values check's ratio to the other two, and the backup's size.
# With VALUES_CHECK_BEFORE naming another build's values-check-bench (the build before a change),
# that one is timed in the same rounds too, and the ratio of the two values checks printed.
#
#   [VALUES_CHECK_BEFORE=OTHER_BUILD/bench/values-check-bench] bench/run_restore.sh BUILD_DIR [MOVEMENTS]
set -euo pipefail

source "$(dirname "$0")/store_bench.sh"
values_check="$build/bench/values-check-bench"
[ -x "$values_check" ] || { echo "missing $values_check: build first" >&2; exit 2; }
rounds=${ROUNDS:-3}
before=${VALUES_CHECK_BEFORE:-}
[ -z "$before" ] || [ -x "$before" ] || { echo "missing $before" >&2; exit 2; }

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
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

restore=() quick=() full=() values=() values_before=()
for _ in $(seq "$rounds"); do
    expected=null
    restore+=("$(seconds_of "$invoke" --data-dir "$work/data" backup_restore \
        "{\"payload\":{\"token\":\"$token\",\"path\":\"$backup\"}}")")
    expected=ok
    quick+=("$(seconds_of sqlite3 "$backup" "PRAGMA quick_check")")
    expected=$'2147418112\nok'
    full+=("$(seconds_of sqlite3 "$backup" "PRAGMA mmap_size = 2147418112; PRAGMA cache_size = -65536;
                                          PRAGMA integrity_check; PRAGMA foreign_key_check")")
    expected=readable
    values+=("$(seconds_of "$values_check" "$backup")")
    [ -z "$before" ] || values_before+=("$(seconds_of "$before" "$backup")")
done

quick_s=$(median "${quick[@]}") full_s=$(median "${full[@]}") values_s=$(median "${values[@]}")
printf '%-10s %9s %10s %14s %21s %15s %16s %15s\n' movements "file MB" "restore s" "quick_check s" \
    "integrity+fk check s" "values check s" "values/integrity" "values/quick"
printf '%-10s %9s %10s %14s %21s %15s %16s %15s\n' "$movements" "$(($(stat -c %s "$backup") / 1000000))" \
    "$(median "${restore[@]}")" "$quick_s" "$full_s" "$values_s" "$(ratio "$values_s" "$full_s")" \
    "$(ratio "$values_s" "$quick_s")"
if [ -n "$before" ]; then
    before_s=$(median "${values_before[@]}")
    printf '%-10s %22s %15s\n' "" "values check before s" "values/before"
    printf '%-10s %22s %15s\n' "" "$before_s" "$(ratio "$values_s" "$before_s")"
fi
