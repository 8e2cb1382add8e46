#!/usr/bin/env bash
# Concurrent exits through the real dispatcher: 32 exits of 1, sent in one batch against a stock
# of 20, give 20 recorded exits and 12 shortage replies, and leave the stock at exactly 0. Then
# 4,000 entries sent at once, with dashboard reads among them: none is lost to the database's
# lock, and each has its audit row.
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

entry_line="{\"cmd\":\"movement_entree\",\"args\":{\"payload\":{\"token\":\"$token\",\"product_id\":1,\"quantity\":0.5,\"movement_date\":\"2026-03-15\"}}}"
replies=$(for i in $(seq 4000); do
              echo "$entry_line"
              if [ $((i % 40)) -eq 0 ]; then echo '{"cmd":"dashboard_stats"}'; fi
          done | "$invoke" --data-dir "$dir" -)
check "entry replies" "$(printf '%s\n' "$replies" | grep -cE '^\{"ok":[0-9]+\}$')" "4000"
check "dashboard replies" "$(printf '%s\n' "$replies" | grep -c '^{"ok":{"total_products":1,')" "100"
check "failed calls" "$(printf '%s\n' "$replies" | grep '^{"err"' | sort | uniq -c)" ""
check "stored entries" "$(sqlite3 "$dir/stock.db" "SELECT COUNT(*) FROM stock_movements WHERE movement_date = '2026-03-15'")" "4000"
check "entry audit rows" "$(sqlite3 "$dir/stock.db" "SELECT COUNT(*) FROM audit_logs a JOIN stock_movements m
    ON a.entity_id = m.id AND a.action = 'movement_entree' AND a.entity_type = 'stock_movement'")" "4000"
check "stock after the entries" "$("$invoke" --data-dir "$dir" product_get '{"id":1}' | grep -o '"stock":[0-9.]*')" '"stock":2000.0'

finish
