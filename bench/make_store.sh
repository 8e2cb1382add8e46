#!/usr/bin/env bash
# A store shaped like a real one, for the benchmarks: 50 categories, 20 locations, 200 suppliers
# and beneficiaries, PRODUCTS products (default 10,000, one in twenty switched off) and MOVEMENTS
# movements, each movement's product drawn at random (the MINSTD generator, seed 20260314), so that
# a product's movements lie on pages all over the file as in a real store; so are its type (two in
# three are entries), quantity and cancellation (one in fifty). Movements are spread over the last
# 365 days in id order (the newest has the highest id); product 1 holds a large entry for timed
# exits. The administrator is "admin"; with BENCH_PASSWORD set the account is made by the program
# (a real password hash, for signing in), else it gets a placeholder hash. Either way the session
# token BENCH_TOKEN (when set) is open for it.
#
#   bench/make_store.sh TOVALIN_INVOKE DATA_DIR MOVEMENTS [PRODUCTS]
set -euo pipefail

[ $# -ge 3 ] || { echo "usage: $0 TOVALIN_INVOKE DATA_DIR MOVEMENTS [PRODUCTS]" >&2; exit 2; }
invoke=$1 dir=$2 movements=$3 products=${4:-10000}
mkdir -p "$dir"
if [ -n "${BENCH_PASSWORD:-}" ]; then
    # Start-up creates and migrates stock.db; the account is made as the first-run screen makes it.
    "$invoke" --data-dir "$dir" create_initial_admin \
        "{\"payload\":{\"username\":\"admin\",\"password\":\"$BENCH_PASSWORD\",\"display_name\":null}}" >/dev/null
else
    "$invoke" --data-dir "$dir" dashboard_stats >/dev/null  # start-up creates and migrates stock.db
fi
session=""
if [ -n "${BENCH_TOKEN:-}" ]; then
    session="INSERT INTO sessions (user_id, token) VALUES (1, '$(printf %s "$BENCH_TOKEN" | sha256sum | cut -d' ' -f1)');"
fi
sqlite3 "$dir/stock.db" <<SQL
BEGIN;
INSERT OR IGNORE INTO users (id, username, password_hash) VALUES (1, 'admin', 'x');
$session
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50)
INSERT INTO categories (id, code, name) SELECT i, 'CAT' || i, 'Catégorie ' || i FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20)
INSERT INTO locations (id, code, name, type) SELECT i, 'LOC' || i, 'Dépôt ' || i, 'depot' FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)
INSERT INTO suppliers (id, code, name) SELECT i, 'F' || i, 'Fournisseur ' || i FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)
INSERT INTO beneficiaries (id, code, name) SELECT i, 'B' || i, 'Service ' || i FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $products)
INSERT INTO products (id, code, name, category_id, unit, stock_minimum, is_active, created_at, updated_at)
SELECT i, printf('P%05d', i), 'Produit ' || i, 1 + i % 50, 'pièce', (i * 7) % 60,
       CASE WHEN i % 20 = 0 THEN 0 ELSE 1 END,
       datetime('now', '-' || (i % 900) || ' hours'), datetime('now', '-' || (i % 500) || ' hours') FROM n;
WITH RECURSIVE n(i, s) AS (SELECT 1, 20260314 UNION ALL SELECT i + 1, s * 48271 % 2147483647 FROM n WHERE i < $movements),
d(i, product, draw) AS (SELECT i, 1 + s % $products, s / $products FROM n)
INSERT INTO stock_movements (product_id, movement_type, quantity, movement_date, supplier_id, reference,
                             beneficiary_id, motif, location_id, user_id, comment, created_at, cancelled_at)
SELECT product, CASE WHEN draw % 3 = 0 THEN 'sortie' ELSE 'entree' END, 1 + draw / 3 % 7,
       date('now', '-' || (($movements - i) * 365 / $movements) || ' days'),
       CASE WHEN draw % 3 <> 0 THEN 1 + i % 200 END, CASE WHEN draw % 3 <> 0 THEN 'BL-' || i END,
       CASE WHEN draw % 3 = 0 THEN 1 + i % 200 END, CASE WHEN draw % 3 = 0 THEN 'Dotation' END,
       1 + i % 20, 1, CASE WHEN i % 10 = 0 THEN 'commentaire' END,
       datetime('now', '-' || (($movements - i) * 31536000 / $movements) || ' seconds'),
       CASE WHEN draw / 21 % 50 = 0 THEN strftime('%Y-%m-%dT%H:%M:%S', 'now', 'localtime') END
FROM d;
INSERT INTO stock_movements (product_id, movement_type, quantity, movement_date, user_id)
VALUES (1, 'entree', 1e9, date('now'), 1);
COMMIT;
ANALYZE;
SQL
