#!/usr/bin/env bash
# Backups and the organisation's name through tovalin-invoke: a backup is listed, restored, and a
# name with accents round-trips; a backup or a restore past a file-size limit answers the system's text.
set -u
invoke="$1"
source "$(dirname "$0")/lib/common.sh"
data="$dir/data"

# The first call creates stock.db; a user and an open session are then made directly in the
# tables (sessions keep the SHA-256 of the token, never the token).
"$invoke" --data-dir "$data" get_company_name >/dev/null
token="session_5eed0123456789abcdef"
make_session "$data/stock.db" "$token"
sqlite3 "$data/stock.db" "INSERT INTO categories (code, name) VALUES ('C1', 'Avant la sauvegarde');"

out=$("$invoke" --data-dir "$data" backup_create "{\"payload\":{\"token\":\"$token\"}}"); code=$?
check "backup_create exit" "$code" "0"
case "$out" in "\"$data/backups/backup-"[0-9]*-[0-9]*".sqlite\"") passed=$((passed+1)) ;;
    *) echo "FAIL backup_create path: [$out]"; failures=$((failures+1)) ;; esac
backup=$(printf %s "$out" | sed 's/^"//; s/"$//')

out=$("$invoke" --data-dir "$data" backup_list)
check "backup_list names the file" "$(printf %s "$out" | sed -n 's/^\[{"name":"\([^"]*\)","path":"\([^"]*\)".*/\2/p')" "$backup"
check "backup_list size" "$(printf %s "$out" | sed -n 's/.*"size":\([0-9]*\)}\]$/\1/p')" "$(stat -c %s "$backup")"

# Under a file-size limit (1 KiB, less than one page) the copy fails with the system's text; the
# process is not killed.
out=$(ulimit -f 1; "$invoke" --data-dir "$data" backup_create "{\"payload\":{\"token\":\"$token\",\"output_path\":\"$dir/limited.sqlite\"}}")
code=$?
check "backup past a file-size limit" "$out" "File too large (os error 27)"
check "backup past a file-size limit exit" "$code" "1"

sqlite3 "$data/stock.db" "INSERT INTO categories (code, name) VALUES ('C2', 'Après la sauvegarde');"
out=$("$invoke" --data-dir "$data" backup_restore "{\"payload\":{\"token\":\"$token\",\"path\":\"$backup\"}}"); code=$?
check "backup_restore reply" "$out" "null"
check "backup_restore exit" "$code" "0"
check "restored rows" "$(sqlite3 "$data/stock.db" "SELECT group_concat(code) FROM categories")" "C1"

# The same for a restore, whose copy beside the database outgrows the limit (16 KiB): the live
# database keeps its content and the copy is gone.
sqlite3 "$data/stock.db" "INSERT INTO categories (code, name) VALUES ('C3', 'Gardée');"
out=$(ulimit -f 16; "$invoke" --data-dir "$data" backup_restore "{\"payload\":{\"token\":\"$token\",\"path\":\"$backup\"}}")
code=$?
check "restore past a file-size limit" "$out" "File too large (os error 27)"
check "restore past a file-size limit exit" "$code" "1"
check "rows kept past a file-size limit" "$(sqlite3 "$data/stock.db" "SELECT group_concat(code) FROM categories")" "C1,C3"
check "no copy left past a file-size limit" "$(ls -A "$data" | grep -c restore)" "0"
sqlite3 "$data/stock.db" "DELETE FROM categories WHERE code = 'C3';"

out=$("$invoke" --data-dir "$data" backup_restore "{\"payload\":{\"token\":\"$token\",\"path\":\"$dir/nothing.sqlite\"}}"); code=$?
check "restore of nothing" "$out" "Le fichier de sauvegarde n'existe pas."
check "restore of nothing exit" "$code" "1"

out=$("$invoke" --data-dir "$data" set_company_name '{"payload":{"name":"  Économat de l’Hôtel-Dieu  "}}'); code=$?
check "set_company_name reply" "$out" "null"
check "set_company_name exit" "$code" "0"
check "get_company_name" "$("$invoke" --data-dir "$data" get_company_name)" '"Économat de l’Hôtel-Dieu"'

finish
