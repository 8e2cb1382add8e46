#!/usr/bin/env bash
# Concurrent exits through the real dispatcher: 32 exits of 1, sent in one batch against a stock
# of 20, give 20 recorded exits and 12 shortage replies, and leave the stock at exactly 0.
set -u
invoke="$1"
source "$(dirname "$0")/lib/common.sh"

"$invoke" --data-dir "$dir" dashboard_stats >/dev/null  # creates stock.db
token=session_00112233445566778899aabbccddeeff
make_session "$dir/stock.db" "$token"
sqlite3 "$dir/stock.db" "
  INSERT INTO categories (id, code, name) VALUES (1, 'C', 'C');
  INSERT INTO products (id, code, name, category_id, unit, stock_minimum) VALUES (1, 'P', 'P', 1, 'u', 1);
  INSERT INTO beneficiaries (id, code, name) VALUES (1, 'B', 'B');
  INSERT INTO stock_movements (product_id, movement_type, quantity, movement_date, user_id)
    VALUES (1, 'entree', 20, '2026-03-14', 1);"

exit_line="{\"cmd\":\"movement_sortie\",\"args\":{\"payload\":{\"token\":\"$token\",\"product_id\":1,\"quantity\":1,\"movement_date\":\"2026-03-14\",\"beneficiary_id\":1,\"motif\":\"Dotation\"}}}"
replies=$(for _ in $(seq 32); do echo "$exit_line"; done | "$invoke" --data-dir "$dir" -)

check "replies" "$(printf '%s\n' "$replies" | wc -l)" "32"
check "recorded exits" "$(printf '%s\n' "$replies" | grep -cE '^\{"ok":[0-9]+\}$')" "20"
check "distinct ids" "$(printf '%s\n' "$replies" | grep -E '^\{"ok":' | sort -u | wc -l)" "20"
check "shortage replies" "$(printf '%s\n' "$replies" | grep -cxF '{"err":"Stock insuffisant. Disponible : 0, demandé : 1."}')" "12"
check "stored exits" "$(sqlite3 "$dir/stock.db" "SELECT COUNT(*) FROM stock_movements WHERE movement_type = 'sortie'")" "20"
check "audit rows" "$(sqlite3 "$dir/stock.db" "SELECT COUNT(*) FROM audit_logs WHERE action = 'movement_sortie'")" "20"
check "stock in the alerts" "$("$invoke" --data-dir "$dir" dashboard_alerts)" \
    '[{"id":1,"code":"P","name":"P","stock":0.0,"stock_minimum":1.0}]'
check "stock by the rule" "$(sqlite3 "$dir/stock.db" "SELECT SUM(CASE WHEN movement_type = 'entree' THEN quantity ELSE -quantity END) FROM stock_movements WHERE cancelled_at IS NULL")" "0.0"

finish
