#!/usr/bin/env bash
# What a backup, a restore and an export killed part way (kill -9 while they write) leave in the
# data folder, the partial backup, the restore's copy beside stock.db and the temporary report, is
# gone after the next start; the database and the finished files stay.
set -u
invoke="$1"
source "$(dirname "$0")/lib/common.sh"
data="$dir/data"

"$invoke" --data-dir "$data" get_company_name >/dev/null
token="session_5eed0123456789abcdef"
make_session "$data/stock.db" "$token"
# About 24 MB of audit rows, so that the copies take a while, and 300,000 movements for a report
# that takes a while to write.
sqlite3 "$data/stock.db" "
INSERT INTO audit_logs (action, details) SELECT 'filler', zeroblob(1000000) FROM generate_series(1, 24);
INSERT INTO categories (code, name) VALUES ('C', 'Bureau');
INSERT INTO products (code, name, category_id, unit) VALUES ('P-1', 'Stylo', 1, 'pièce');
INSERT INTO stock_movements (product_id, movement_type, quantity, movement_date, reference, motif, user_id)
SELECT 1, 'entree', value, '2026-03-14', 'REF-' || value, 'Réassort du magasin ' || value, 1
FROM generate_series(1, 300000);"
out=$("$invoke" --data-dir "$data" backup_create "{\"payload\":{\"token\":\"$token\"}}")
backup=$(printf %s "$out" | sed 's/^"//; s/"$//')
check "a finished backup" "$(sqlite3 "$backup" "PRAGMA quick_check")" "ok"

# Starts a command in the background and kills it once a file matching the pattern stands (with
# some content when the third argument is "-s"); answers how it ended and what it left.
kill_when() {
    local args="$1" pattern="$2" test="${3:--e}" pid seen="" f start=$SECONDS
    # shellcheck disable=SC2086
    "$invoke" --data-dir "$data" $args >/dev/null &
    pid=$!
    while [ -z "$seen" ] && [ $((SECONDS - start)) -lt 30 ] && kill -0 "$pid" 2>/dev/null; do
        for f in $pattern; do [ "$test" "$f" ] && seen="$f"; done
    done
    kill -9 "$pid" 2>/dev/null
    wait "$pid"
    echo "$? $(ls -d $pattern 2>/dev/null | wc -l)"
}

# The killed backup is named: one named by the clock could fall in the finished backup's second and
# be refused as existing before it writes anything.
check "backup killed while writing, its partial copy left" \
    "$(kill_when "backup_create {\"payload\":{\"token\":\"$token\",\"output_path\":\"$data/backups/killed.sqlite\"}}" \
        "$data/backups/.partial-??????" -s)" "137 1"
check "restore killed while writing, its copy left" \
    "$(kill_when "backup_restore {\"payload\":{\"token\":\"$token\",\"path\":\"$backup\"}}" "$data/stock.db.restore-??????" -s)" \
    "137 1"
check "export killed while writing, its temporary file left" \
    "$(kill_when "report_export {\"payload\":{\"token\":\"$token\",\"kind\":\"movements\",\"format\":\"csv\"}}" \
        "$data/exports/.report-????????.tmp")" "137 1"

"$invoke" --data-dir "$data" get_company_name >/dev/null; code=$?
check "next start" "$code" "0"
check "nothing left after the next start" \
    "$(cd "$data" && ls -A . backups exports | grep -E 'restore-|\.partial-|\.report-' | tr '\n' ' ')" ""
check "the backup stays" "$(ls "$data/backups")" "$(basename "$backup")"
check "the database is sound" "$(sqlite3 "$data/stock.db" "PRAGMA integrity_check; SELECT count(*) FROM stock_movements")" \
    $'ok\n300000'

finish
