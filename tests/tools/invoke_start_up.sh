#!/usr/bin/env bash
# tovalin-invoke on an empty folder: start-up creates stock.db with its schema; unknown commands
# answer the not-found text; a batch line nested too deep gets an error line; a file that is no
# database stops start-up with 101; --help lists the commands.
set -u
invoke="$1"
source "$(dirname "$0")/lib/common.sh"

out=$("$invoke" --data-dir "$dir/data" no_such_command); code=$?
check "not found text" "$out" "Command no_such_command not found"
check "not found exit" "$code" "1"
check "tables" "$(sqlite3 "$dir/data/stock.db" "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name<>'sqlite_sequence'")" "12"
check "indexes" "$(sqlite3 "$dir/data/stock.db" "SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%'")" "24"
check "cancelled_at" "$(sqlite3 "$dir/data/stock.db" "SELECT COUNT(*) FROM pragma_table_info('stock_movements') WHERE name='cancelled_at'")" "1"

out=$(printf '{"cmd":"nope1"}\n{"cmd":"nope2","args":{}}\n' | "$invoke" --data-dir "$dir/data" -)
check "batch" "$out" $'{"err":"Command nope1 not found"}\n{"err":"Command nope2 not found"}'

# A line nested far deeper than any call is refused with an error line; the others are answered.
deep=$(printf '{"cmd":"nope3","args":{"a":%s1%s}}' "$(printf '[%.0s' $(seq 100000))" "$(printf ']%.0s' $(seq 100000))")
out=$(printf '{"cmd":"nope1"}\n%s\n{"cmd":"nope2"}\n' "$deep" | "$invoke" --data-dir "$dir/data" -); code=$?
check "deep line" "$out" $'{"err":"Command nope1 not found"}\n{"err":"bad input line: nested deeper than 256 levels"}\n{"err":"Command nope2 not found"}'
check "deep line exit" "$code" "0"

mkdir -p "$dir/bad" && head -c 4096 /dev/urandom > "$dir/bad/stock.db"
err=$("$invoke" --data-dir "$dir/bad" is_first_run 2>&1 >/dev/null); code=$?
check "bad database exit" "$code" "101"
matches "bad database message" "$err" "^Impossible d'initialiser la base de données: error returned from database: \(code: 26\)"

# --help lists the dispatcher's commands: every name listed is one it knows, and the list holds
# those of each area.
out=$("$invoke" --help); code=$?
check "help exit" "$code" "0"
names=$(sed -n 's/^  \([a-z_]*\)$/\1/p' <<<"$out")
for name in create_initial_admin login category_create movement_sortie report_export backup_create; do
  check "help lists $name" "$(grep -cx "$name" <<<"$names")" "1"
done
out=$(for name in $names; do printf '{"cmd":"%s","args":{}}\n' "$name"; done | "$invoke" --data-dir "$dir/help" -)
check "listed commands all known" "$(grep -c 'not found' <<<"$out")" "0"
check "one reply per listed command" "$(wc -l <<<"$out")" "$(wc -l <<<"$names")"
check "usage without arguments" "$("$invoke" 2>&1 >/dev/null | head -1)" "usage: tovalin-invoke --data-dir DIR COMMAND [ARGS_JSON]"

finish
