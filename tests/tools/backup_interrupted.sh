#!/usr/bin/env bash
# A backup killed part way (kill -9 while the engine writes the copy) leaves nothing that
# backup_list shows; the next backup is written and listed as usual.
set -u
invoke="$1"
source "$(dirname "$0")/lib/common.sh"
data="$dir/data"

"$invoke" --data-dir "$data" get_company_name >/dev/null
token="session_5eed0123456789abcdef"
make_session "$data/stock.db" "$token"
# About 24 MB of pages: the engine writes the copy in steps of its page cache, so the file grows
# well before the copy ends.
sqlite3 "$data/stock.db" "CREATE TABLE filler (x); INSERT INTO filler SELECT zeroblob(1000000) FROM generate_series(1, 24);"

"$invoke" --data-dir "$data" backup_create "{\"payload\":{\"token\":\"$token\"}}" >/dev/null &
pid=$!
partial=""
while [ -z "$partial" ] && [ "$SECONDS" -lt 30 ] && kill -0 "$pid" 2>/dev/null; do
    for f in "$data"/backups/.backup-*.partial-??????; do [ -s "$f" ] && partial="$f"; done
done
kill -9 "$pid" 2>/dev/null
wait "$pid"; code=$?
check "killed while writing" "$code" "137"
matches "a partial copy was being written" "$partial" "/\.backup-[0-9]{8}-[0-9]{6}\.sqlite\.partial-"
check "backup_list after the kill" "$("$invoke" --data-dir "$data" backup_list)" "[]"

out=$("$invoke" --data-dir "$data" backup_create "{\"payload\":{\"token\":\"$token\"}}"); code=$?
check "next backup exit" "$code" "0"
backup=$(printf %s "$out" | sed 's/^"//; s/"$//')
check "next backup is sound" "$(sqlite3 "$backup" "PRAGMA quick_check")" "ok"
matches "next backup is the only one listed" "$("$invoke" --data-dir "$data" backup_list)" \
    "^\[\{\"name\":\"backup-[0-9]{8}-[0-9]{6}\.sqlite\",[^]]*\}\]$"

finish
