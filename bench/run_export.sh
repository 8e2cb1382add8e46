#!/usr/bin/env bash
# Export of 100,000 movements in each format through tovalin-invoke: wall time and peak memory
# (maximum resident set size) of the whole process, start-up included.
#
#   bench/run_export.sh BUILD_DIR [ROWS]
set -euo pipefail
build="${1:?usage: bench/run_export.sh BUILD_DIR [ROWS]}"
rows="${2:-100000}"
invoke="$build/tovalin-invoke"
dir=$(mktemp -d /tmp/tovalin-bench-XXXXXX)
trap 'rm -rf "$dir"' EXIT

token=session_0123456789abcdef0123456789abcdef
"$invoke" --data-dir "$dir/data" report_export '{"payload":{"token":"","kind":"products","format":"csv"}}' >/dev/null || true
sqlite3 "$dir/data/stock.db" "
INSERT INTO users (username, password_hash) VALUES ('admin', 'x');
INSERT INTO sessions (user_id, token) VALUES (1, '$(printf %s "$token" | sha256sum | cut -d' ' -f1)');
INSERT INTO categories (code, name) VALUES ('C', 'Bureau');
INSERT INTO suppliers (code, name) VALUES ('S', 'Papeterie Martin');
INSERT INTO beneficiaries (code, name) VALUES ('B', 'Service accueil');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)
INSERT INTO products (code, name, category_id, unit, stock_minimum)
SELECT printf('P-%04d', i), 'Produit ' || i, 1, 'pièce', i % 7 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $rows)
INSERT INTO stock_movements (product_id, movement_type, quantity, movement_date, supplier_id, beneficiary_id,
                             reference, motif, user_id)
SELECT 1 + i % 200, CASE WHEN i % 3 = 0 THEN 'sortie' ELSE 'entree' END, 1 + (i % 40) * 0.25,
       date('2020-01-01', '+' || (i % 2000) || ' days'), CASE WHEN i % 3 <> 0 THEN 1 END,
       CASE WHEN i % 3 = 0 THEN 1 END, 'BL-' || i, CASE WHEN i % 5 = 0 THEN 'Réassort du service' END, 1 FROM n;"

printf '%-6s %10s %12s %12s\n' format seconds "peak MiB" "file MiB"
for format in csv excel pdf; do
  out="$dir/movements.$format"
  /usr/bin/time -v -o "$dir/time.txt" "$invoke" --data-dir "$dir/data" report_export \
    "{\"payload\":{\"token\":\"$token\",\"kind\":\"movements\",\"format\":\"$format\",\"output_path\":\"$out\"}}" >/dev/null
  seconds=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$dir/time.txt" | awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
  peak_kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$dir/time.txt")
  printf '%-6s %10s %12.1f %12.1f\n' "$format" "$seconds" "$(echo "$peak_kb / 1024" | bc -l)" \
    "$(echo "$(stat -c %s "$out") / 1048576" | bc -l)"
done
