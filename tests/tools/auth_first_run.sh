#!/usr/bin/env bash
# The first run through tovalin-invoke on a fresh folder: is_first_run, create_initial_admin and its
# token, then sign-in refusals; two concurrent creations make one account.
set -u
invoke="$1"
source "$(dirname "$0")/lib/common.sh"

check "fresh folder is a first run" "$("$invoke" --data-dir "$dir/a" is_first_run)" "true"

created=$("$invoke" --data-dir "$dir/a" create_initial_admin '{"payload":{"username":"admin","password":"secret1","display_name":"Gestion"}}')
matches "creation answers a LoginResponse" "$created" '^\{"ok":true,"message":null,"token":"session_[0-9a-f]{32}"\}$'
token=$(sed -E 's/.*"token":"([^"]*)".*/\1/' <<<"$created")

user_id=$(sqlite3 "$dir/a/stock.db" "SELECT id FROM users")
check "token passes check_session" "$("$invoke" --data-dir "$dir/a" check_session "{\"token\":\"$token\"}")" "$user_id"
check "no longer a first run" "$("$invoke" --data-dir "$dir/a" is_first_run)" "false"
check "stored token is not the token" "$(sqlite3 "$dir/a/stock.db" "SELECT COUNT(*) FROM sessions WHERE token = '$token'")" "0"

check "wrong password" "$("$invoke" --data-dir "$dir/a" login '{"payload":{"username":"admin","password":"secret2"}}')" \
    '{"ok":false,"message":"Identifiants incorrects.","token":null}'
check "second creation refused" \
    "$("$invoke" --data-dir "$dir/a" create_initial_admin '{"payload":{"username":"x","password":"y"}}')" \
    '{"ok":false,"message":"Un administrateur existe déjà.","token":null}'

batch=$(for i in 1 2 3 4; do echo "{\"cmd\":\"create_initial_admin\",\"args\":{\"payload\":{\"username\":\"admin$i\",\"password\":\"pw\"}}}"; done \
    | "$invoke" --data-dir "$dir/b" -)
check "concurrent creations: one accepted" "$(grep -c '"ok":true' <<<"$batch")" "1"
check "concurrent creations: three refused" "$(grep -c 'Un administrateur existe déjà.' <<<"$batch")" "3"
check "concurrent creations: one account" "$(sqlite3 "$dir/b/stock.db" "SELECT COUNT(*) FROM users")" "1"

finish
