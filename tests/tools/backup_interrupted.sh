#!/usr/bin/env bash
# A backup killed part way (kill -9 while the engine writes the copy in the staging room) leaves
# nothing in the backups folder; the next backup is written and listed as usual. A restore killed while it
# writes the live database leaves the old content, and the next start works.
set -u
invoke="$1"
source "$(dirname "$0")/lib/common.sh"
source "$(dirname "$0")/lib/kills.sh"
data="$dir/data"

"$invoke" --data-dir "$data" get_company_name >/dev/null
token="session_5eed0123456789abcdef"
make_session "$data/stock.db" "$token"
# About 24 MB of audit rows, texts as the program writes them (a restore refuses a blob there): the
# engine writes a copy in steps of its page cache, so the file grows well before the copy ends.
sqlite3 "$data/stock.db" "INSERT INTO audit_logs (action, details) SELECT 'filler', hex(zeroblob(500000)) FROM generate_series(1, 24);"

# A copy in the making in the staging room: a file of some content under a name of six characters.
partial_copy() {
    local f
    for f in "$data"/.tovalin-staging/??????; do [ -s "$f" ] && return 0; done
    return 1
}
check "killed while writing" "$(kill_when partial_copy "rm -f $data/backups/*" backup_create \
    "{\"payload\":{\"token\":\"$token\"}}")" "137"
matches "a partial copy was being written in the staging room" "$(ls "$data"/.tovalin-staging/?????? 2>/dev/null)" \
    "/\.tovalin-staging/[A-Za-z0-9]{6}$"
check "backup_list after the kill" "$("$invoke" --data-dir "$data" backup_list)" "[]"
check "the backups folder after the kill" "$(ls -A "$data/backups")" ""

out=$("$invoke" --data-dir "$data" backup_create "{\"payload\":{\"token\":\"$token\"}}"); code=$?
check "next backup exit" "$code" "0"
backup=$(printf %s "$out" | sed 's/^"//; s/"$//')
check "next backup is sound" "$(sqlite3 "$backup" "PRAGMA quick_check")" "ok"
matches "next backup is the only one listed" "$("$invoke" --data-dir "$data" backup_list)" \
    "^\[\{\"name\":\"backup-[0-9]{8}-[0-9]{6}\.sqlite\",[^]]*\}\]$"

# The restore writes stock.db in one transaction, whose journal stands beside it meanwhile.
journal_beside() { [ -e "$data/stock.db-journal" ]; }
# A restore that ran to its end took the category away with the rest of what came after the backup.
add_live() { sqlite3 "$data/stock.db" "INSERT INTO categories (code, name) VALUES ('LIVE', 'Après la sauvegarde');"; }
add_live
check "restore killed while writing" "$(kill_when journal_beside add_live backup_restore \
    "{\"payload\":{\"token\":\"$token\",\"path\":\"$backup\"}}")" "137"
check "its journal is left for the next start" "$(journal_beside && echo left)" "left"
"$invoke" --data-dir "$data" get_company_name >/dev/null; code=$?
check "next start after the killed restore" "$code" "0"
check "old content after the killed restore" "$(sqlite3 "$data/stock.db" "SELECT group_concat(code) FROM categories")" "LIVE"
check "sound after the killed restore" "$(sqlite3 "$data/stock.db" "PRAGMA integrity_check")" "ok"

finish
