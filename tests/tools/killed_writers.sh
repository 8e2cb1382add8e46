#!/usr/bin/env bash
# Backups, restores and reports killed part way (kill -9 while they write) leave nothing in the
# folders the user chose, on a disk (ext4 here) and in memory (tmpfs): their files have no name
# there until they are complete. What they left in the program's staging room goes at the next
# start; a file that a running process still writes there survives a second start.
set -u
invoke="$1"
source "$(dirname "$0")/lib/common.sh"
source "$(dirname "$0")/lib/kills.sh"
data="$dir/data"
room="$data/.tovalin-staging"
disk="$dir/chosen"
memory=$(mktemp -d /dev/shm/tovalin-killed-XXXXXX)
trap 'rm -rf "$dir" "$memory"' EXIT
mkdir -p "$disk"

"$invoke" --data-dir "$data" get_company_name >/dev/null
token="session_5eed0123456789abcdef"
make_session "$data/stock.db" "$token"
# About 24 MB of audit rows and 300,000 movements.
fill_for_kills "$data/stock.db" 24
out=$("$invoke" --data-dir "$data" backup_create "{\"payload\":{\"token\":\"$token\"}}")
backup=$(printf %s "$out" | sed 's/^"//; s/"$//')
check "a finished backup" "$(sqlite3 "$backup" "PRAGMA quick_check")" "ok"

backup_args() { echo "{\"payload\":{\"token\":\"$token\",\"output_path\":\"$1\"}}"; }
report_args() { echo "{\"payload\":{\"token\":\"$token\",\"kind\":\"movements\",\"format\":\"$2\",\"output_path\":\"$1\"}}"; }

for folder in "$disk" "$memory"; do
    where=$([ "$folder" == "$disk" ] && echo "on disk" || echo "in memory")
    check "backup $where killed while the engine writes its copy" \
        "$(kill_when "copy_in_room $data" "rm -f $folder/b.sqlite" backup_create "$(backup_args "$folder/b.sqlite")")" "137"
    check "report $where killed before its first byte" \
        "$(kill_when "unnamed_before $folder/r.csv -e" "rm -f $folder/r.csv" report_export "$(report_args "$folder/r.csv" csv)")" "137"
    check "report $where killed while writing" \
        "$(kill_when "unnamed_before $folder/r.csv -s" "rm -f $folder/r.csv" report_export "$(report_args "$folder/r.csv" csv)")" \
        "137"
    check "workbook $where killed while it is built" \
        "$(kill_when "unnamed_before $folder/r.xlsx -e" "rm -f $folder/r.xlsx" report_export "$(report_args "$folder/r.xlsx" excel)")" "137"
    check "nothing left $where" "$(ls -A "$folder")" ""
done
# In memory, the copy made on disk is copied into the chosen folder at the end, too quickly to be
# caught every time before it is named: killed after that, or not caught in five tries (the whole
# copy can take less time than one look at the process), it leaves the whole backup.
code=$(kill_when "unnamed_in $memory -s" "rm -f $memory/b.sqlite" backup_create "$(backup_args "$memory/b.sqlite")")
case "$code" in 137 | 0) code="killed, or ended first" ;; esac
check "backup in memory killed while its copy is copied there" "$code" "killed, or ended first"
left=$(ls -A "$memory")
if [ "$left" == "b.sqlite" ] && [ "$(sqlite3 "$memory/b.sqlite" "PRAGMA quick_check")" == "ok" ]; then left=""; fi
check "nothing left in memory after the copy, or the whole backup" "$left" ""
check "restore killed while writing its copy" \
    "$(kill_when "copy_in_room $data" true backup_restore "{\"payload\":{\"token\":\"$token\",\"path\":\"$backup\"}}")" "137"

# A restore that runs while the program starts again keeps its copy and ends well.
"$invoke" --data-dir "$data" backup_restore "{\"payload\":{\"token\":\"$token\",\"path\":\"$backup\"}}" >"$dir/restored" &
pid=$!
until copy_in_room "$data" "$pid" || ! kill -0 "$pid" 2>/dev/null; do :; done
"$invoke" --data-dir "$data" get_company_name >/dev/null; code=$?
check "a second start while a restore runs" "$code" "0"
wait "$pid"; code=$?
check "the running restore ends well" "$code $(cat "$dir/restored")" "0 null"

"$invoke" --data-dir "$data" get_company_name >/dev/null; code=$?
check "next start" "$code" "0"
check "the staging room is empty after the next start" "$(ls -A "$room")" ""
check "the backups folder holds the finished backup alone" "$(ls -A "$data/backups")" "$(basename "$backup")"
check "no other name in the data folder" "$(ls -A "$data" | tr '\n' ' ')" ".tovalin-staging backups stock.db "
check "the database is sound" "$(sqlite3 "$data/stock.db" "PRAGMA integrity_check; SELECT count(*) FROM stock_movements")" \
    $'ok\n300000'

finish
