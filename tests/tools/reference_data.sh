#!/usr/bin/env bash
# tovalin-invoke: a supplier, a location and a beneficiary at that location are created with a
# session token and listed back; concurrent creations of one code store it once; an exit naming the
# beneficiary lists the beneficiary's name (checked once the movement commands exist).
set -u
invoke="$1"
source "$(dirname "$0")/lib/common.sh"
data="$dir/data"
call() { "$invoke" --data-dir "$data" "$@"; }

# The first call creates stock.db; the session is then made directly in its tables, the sessions
# table holding the SHA-256 of the token.
check "empty list" "$(call suppliers_list)" "[]"
token="session_0123456789abcdef0123456789abcdef"
make_session "$data/stock.db" "$token"

check "supplier created" "$(call supplier_create '{"payload":{"token":"'$token'","code":"F1","name":"Fournisseur Un","contact":null,"notes":null}}')" "1"
check "location created" "$(call location_create '{"payload":{"token":"'$token'","code":"D1","name":"Dépôt central","type":"depot","parent_id":null,"description":null}}')" "1"
check "beneficiary created" "$(call beneficiary_create '{"payload":{"token":"'$token'","code":"B1","name":"Service RH","type":"service","location_id":1,"notes":null}}')" "1"

check "suppliers listed" "$(call suppliers_list)" \
    '[{"id":1,"code":"F1","name":"Fournisseur Un","contact":null,"notes":null,"is_active":1}]'
check "locations listed" "$(call locations_list '{"token":"ignored"}')" \
    '[{"id":1,"code":"D1","name":"Dépôt central","type":"depot","parent_id":null,"description":null,"is_active":1}]'
check "beneficiaries listed" "$(call beneficiaries_list)" \
    '[{"id":1,"code":"B1","name":"Service RH","type":"service","location_id":1,"notes":null,"is_active":1}]'
check "audit rows" "$(sqlite3 "$data/stock.db" "SELECT group_concat(action || ':' || entity_type || ':' || entity_id, ' ') FROM (SELECT * FROM audit_logs ORDER BY id)")" \
    "supplier_create:supplier:1 location_create:location:1 beneficiary_create:beneficiary:1"

out=$(call beneficiary_create '{"payload":{"token":"","code":"B2","name":"x"}}'); code=$?
check "empty token refused" "$out/$code" "Session invalide. Veuillez vous reconnecter./1"

# Two creations of one code dispatched at once: one stores it, the other meets the unique code.
out=$(printf '%s\n' \
    '{"cmd":"supplier_create","args":{"payload":{"token":"'$token'","code":"F2","name":"a"}}}' \
    '{"cmd":"supplier_create","args":{"payload":{"token":"'$token'","code":"F2","name":"b"}}}' | call -)
check "concurrent creations" "$(printf '%s\n' "$out" | grep -c '^{"ok":')/$(printf '%s\n' "$out" | grep -cF '"err":"error returned from database: (code: 2067) UNIQUE constraint failed: suppliers.code"')" "1/1"
check "one F2 stored" "$(sqlite3 "$data/stock.db" "SELECT COUNT(*) FROM suppliers WHERE code = 'F2'")" "1"

# An exit to the beneficiary lists its name.
sqlite3 "$data/stock.db" "INSERT INTO categories (code, name) VALUES ('C1', 'Papeterie');
    INSERT INTO products (code, name, category_id, unit) VALUES ('P1', 'Ramette', 1, 'paquet');
    INSERT INTO stock_movements (product_id, movement_type, quantity, movement_date, user_id)
        VALUES (1, 'entree', 10, '2026-03-14', 1);"
out=$(call movement_sortie '{"payload":{"token":"'$token'","product_id":1,"quantity":2,"movement_date":"2026-03-14","beneficiary_id":1,"motif":"Dotation","location_id":1,"comment":null}}')
check "exit recorded" "$out" "2"
check "exit lists the beneficiary's name" \
    "$(call movements_list '{"productId":1}' | grep -o '"movement_type":"sortie"[^}]*"beneficiary_id":1,"beneficiary_name":"Service RH"' | wc -l)" \
    "1"

finish
