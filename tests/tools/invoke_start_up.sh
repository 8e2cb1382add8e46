#!/usr/bin/env bash
# tovalin-invoke on an empty folder: start-up creates stock.db with its schema; unknown commands
# answer the not-found text; a file that is no database stops start-up with 101.
set -u
invoke="$1"
source "$(dirname "$0")/lib/common.sh"

out=$("$invoke" --data-dir "$dir/data" no_such_command); code=$?
check "not found text" "$out" "Command no_such_command not found"
check "not found exit" "$code" "1"
check "tables" "$(sqlite3 "$dir/data/stock.db" "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name<>'sqlite_sequence'")" "12"
check "indexes" "$(sqlite3 "$dir/data/stock.db" "SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%'")" "23"
check "cancelled_at" "$(sqlite3 "$dir/data/stock.db" "SELECT COUNT(*) FROM pragma_table_info('stock_movements') WHERE name='cancelled_at'")" "1"

out=$(printf '{"cmd":"nope1"}\n{"cmd":"nope2","args":{}}\n' | "$invoke" --data-dir "$dir/data" -)
check "batch" "$out" $'{"err":"Command nope1 not found"}\n{"err":"Command nope2 not found"}'

mkdir -p "$dir/bad" && head -c 4096 /dev/urandom > "$dir/bad/stock.db"
err=$("$invoke" --data-dir "$dir/bad" is_first_run 2>&1 >/dev/null); code=$?
check "bad database exit" "$code" "101"
matches "bad database message" "$err" "^Impossible d'initialiser la base de données: error returned from database: \(code: 26\)"

finish
