#!/usr/bin/env bash
# The README's command-line block, run as written (taken from README.md between its markers) on a
# fresh data folder, with a password holding a quote and a backslash typed on standard input:
# it prints the new category's id, and the password it set signs in.
set -u
invoke="$1"
source "$(dirname "$0")/lib/common.sh"
readme="$(dirname "$0")/../../README.md"

block=$(sed -n '/^<!-- cli-example -->$/,/^<!-- \/cli-example -->$/p' "$readme" | sed '1d;$d;s/^    //')
check "block found" "$([ -n "$block" ] && echo yes)" "yes"
mkdir -p "$dir/work/build" "$dir/home"
ln -s "$(realpath "$invoke")" "$dir/work/build/tovalin-invoke"
password='mot "de" passe\42'
out=$(cd "$dir/work" && HOME="$dir/home" bash -c "$block" <<<"$password" 2>&1)
check "output" "$out" $'\n{"ok":1}\n{"ok":null}'

data="$dir/home/.local/share/org.tovalin.stock"
check "category stored" "$(sqlite3 "$data/stock.db" "SELECT code || ' ' || name FROM categories")" "PAP Papeterie"
login=$(python3 -c 'import json, sys
print(json.dumps({"cmd": "login", "args": {"payload": {"username": "admin", "password": sys.argv[1]}}}))' \
  "$password" | "$invoke" --data-dir "$data" -)
matches "the password typed signs in" "$login" '^\{"ok":\{"ok":true,'

finish
