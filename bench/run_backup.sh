#!/usr/bin/env bash
# backup_create of the benchmark ledger (1M movements by default), into a folder on the data
# folder's disk and into one in memory (/dev/shm, another file system), beside the least the engine
# needs for the same copy: the sqlite3 shell's "VACUUM INTO" straight into the target folder, then
# the file flushed to disk. backup_create builds its copy in the staging room and then moves it into
# place (same disk) or copies it through a file without a name (other file system); its times
# include the program's start-up. Then onto a memory stick: a FAT32 image mounted through FUSE
# (fusefat, as the tests mount it; needs root), beside `cp` of a backup's same bytes onto it, then
# flushed; there the program's copy goes under a hidden name and is renamed into place. With
# OLD_INVOKE set to another build's tovalin-invoke, that one runs too (not onto the stick, where
# builds before this one could not write a backup). The kinds alternate for
# ROUNDS rounds (default 5), files warm in the page cache; medians in seconds and their ratios to
# the engine's (to cp's on the stick), and the backup's size.
#
#   bench/run_backup.sh BUILD_DIR [MOVEMENTS]
set -euo pipefail

source "$(dirname "$0")/store_bench.sh"
source "$(dirname "$0")/../tests/tools/lib/sticks.sh"
memory=$(mktemp -d /dev/shm/tovalin-bench-XXXXXX)
trap 'unmount_sticks; rm -rf "$work" "$memory"' EXIT
rounds=${ROUNDS:-5}
mkdir -p "$work/disk"
stick="$work/stick"
if ! mount_stick fat "$work/stick.img" "$stick" 1G; then
    echo "note: no FUSE FAT stick can be mounted here (root and fusefat are needed): its rows are left out"
    stick=""
fi

BENCH_TOKEN=$token "$(dirname "$0")/make_store.sh" "$invoke" "$work/data" "$movements" "$products"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# Each prints its wall time in nanoseconds and removes the backup it wrote.
program() {  # INVOKE FOLDER
    local t0 t1 out
    t0=$(now_ns)
    out=$("$1" --data-dir "$work/data" backup_create "{\"payload\":{\"token\":\"$token\",\"output_path\":\"$2/b.sqlite\"}}")
    t1=$(now_ns)
    [ "$out" == "\"$2/b.sqlite\"" ] || { echo "unexpected reply: $out" >&2; exit 1; }
    rm -f "$2/b.sqlite"
    echo $((t1 - t0))
}
# timed FOLDER COMMAND...: the wall time of COMMAND writing FOLDER/b.sqlite, flushed to disk; the
# file is then removed.
timed() {
    local folder=$1 t0 t1
    shift
    t0=$(now_ns)
    "$@"
    sync "$folder/b.sqlite"
    t1=$(now_ns)
    rm -f "$folder/b.sqlite"
    echo $((t1 - t0))
}
engine() { timed "$1" sqlite3 "$work/data/stock.db" "VACUUM INTO '$1/b.sqlite'"; }
copy() { timed "$1" cp "$work/reference.sqlite" "$1/b.sqlite"; }  # the same bytes as a backup
sqlite3 "$work/data/stock.db" "VACUUM INTO '$work/reference.sqlite'"

declare -A times
kinds=("engine disk" "program disk" "engine memory" "program memory")
[ -n "${OLD_INVOKE:-}" ] && kinds+=("old disk" "old memory")
[ -n "$stick" ] && kinds+=("cp stick" "program stick")
for _ in $(seq "$rounds"); do
    for kind in "${kinds[@]}"; do
        case "${kind#* }" in
            disk) folder=$work/disk ;;
            memory) folder=$memory ;;
            stick) folder=$stick ;;
        esac
        case "${kind% *}" in
            engine) t=$(engine "$folder") ;;
            cp) t=$(copy "$folder") ;;
            program) t=$(program "$invoke" "$folder") ;;
            old) t=$(program "$OLD_INVOKE" "$folder") ;;
        esac
        times[$kind]="${times[$kind]:-} $t"
    done
done

size=$(sqlite3 "$work/data/stock.db" "PRAGMA page_count" | awk -v p="$(sqlite3 "$work/data/stock.db" "PRAGMA page_size")" '{ printf "%d", $1 * p / 1e6 }')
printf 'movements %s, database %s MB, %s rounds\n' "$movements" "$size" "$rounds"
printf '%-16s %10s %24s\n' kind "median s" "ratio to engine (to cp)"
for kind in "${kinds[@]}"; do
    base="engine ${kind#* }"
    [ "${kind#* }" == stick ] && base="cp stick"
    # shellcheck disable=SC2086
    m=$(median ${times[$kind]})
    # shellcheck disable=SC2086
    e=$(median ${times[$base]})
    printf '%-16s %10s %24s\n' "$kind" "$m" "$(ratio "$m" "$e")"
done
