#!/usr/bin/env bash
# report_export through tovalin-invoke: a movements PDF at a chosen path under /tmp (A4 pages that
# render), a CSV at the default place, a write past a file-size limit, an XLSX on a full disk, a
# refused kind, a path cut short by a NUL byte.
set -u
invoke="$1"
source "$(dirname "$0")/lib/common.sh"

token=session_0123456789abcdef0123456789abcdef
"$invoke" --data-dir "$dir/data" report_export '{"payload":{"token":"","kind":"products","format":"csv"}}' >/dev/null
make_session "$dir/data/stock.db" "$token"
sqlite3 "$dir/data/stock.db" "
INSERT INTO categories (code, name) VALUES ('C', 'Bureau');
INSERT INTO suppliers (code, name) VALUES ('S', 'Papeterie Martin');
INSERT INTO beneficiaries (code, name) VALUES ('B', 'Service accueil');
INSERT INTO products (code, name, category_id, unit, stock_minimum) VALUES ('P-1', 'Stylo, bleu', 1, 'pièce', 5),
  ('P-2', '<b>&', 1, 'boîte', 2.5);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)
INSERT INTO stock_movements (product_id, movement_type, quantity, movement_date, supplier_id, beneficiary_id,
                             reference, motif, user_id)
SELECT 1 + i % 2, CASE WHEN i % 3 = 0 THEN 'sortie' ELSE 'entree' END, i * 0.5, printf('2026-03-%02d', 1 + i % 28),
       CASE WHEN i % 3 <> 0 THEN 1 END, CASE WHEN i % 3 = 0 THEN 1 END, 'REF-' || i, 'Motif ' || i, 1 FROM n;"

pdf="$dir/out/mouvements.pdf"
out=$("$invoke" --data-dir "$dir/data" report_export \
  "{\"payload\":{\"token\":\"$token\",\"kind\":\"movements\",\"format\":\"pdf\",\"output_path\":\" $pdf \"}}")
check "pdf reply" "$out" "\"$pdf\""
info=$(pdfinfo "$pdf" 2>&1)
matches "pdf page size" "$info" "Page size: +595.276 x 841.89 pts \(A4\)"
pages=$(sed -n 's/^Pages: *//p' <<<"$info")
matches "pdf pages" "$pages" "^([2-9]|[1-9][0-9]+)$"
pdftoppm -png -r 60 "$pdf" "$dir/out/page"
check "one picture per page" "$(ls "$dir/out"/page-*.png | wc -l)" "$pages"
# PNG width and height, big-endian at bytes 16-23: A4 at 60 dpi is 497 x 702.
size=$(od -An -tu1 -j16 -N8 "$(ls "$dir/out"/page-*.png | head -1)" | awk '{print $3*256+$4 "x" $7*256+$8}')
check "page picture size" "$size" "497x702"
text=$(pdftotext -raw "$pdf" -)
check "rows" "$(grep -o 'REF-[0-9]*' <<<"$text" | sort -u | wc -l)" "300"
check "escaped name" "$(grep -c '<b>&' <<<"$text")" "150"

out=$("$invoke" --data-dir "$dir/data" report_export "{\"payload\":{\"token\":\"$token\",\"kind\":\"products\",\"format\":\"csv\"}}")
matches "default place" "$out" "^\"$dir/data/exports/report-products-[0-9]{8}-[0-9]{6}\\.csv\"$"
file=${out//\"/}
check "csv" "$(cat "$file")" $'id,code,name,category_id,brand,unit,stock_minimum,is_active\n1,P-1,"Stylo, bleu",1,,pièce,5,1\n2,P-2,<b>&,1,,boîte,2.5,1'

# Under a file-size limit (1 KiB here) a write past it fails instead of the process being killed:
# the command answers the system's text and leaves no file behind.
big="$dir/out/mouvements.csv"
out=$(ulimit -f 1; "$invoke" --data-dir "$dir/data" report_export \
  "{\"payload\":{\"token\":\"$token\",\"kind\":\"movements\",\"format\":\"csv\",\"output_path\":\"$big\"}}")
code=$?
check "file size limit text" "$out" "File too large (os error 27)"
check "file size limit exit" "$code" "1"
check "file size limit leaves no file" "$(ls -A "$dir/out" | grep -c csv)" "0"

# On a full disk the XLSX writer says so in the system's words, not as a zip error, and leaves
# nothing. A small file system of its own, filled up, stands for the disk: mounting needs root.
if [ "$(id -u)" = 0 ] && mkdir -p "$dir/full" && mount -t tmpfs -o size=64k tmpfs "$dir/full" 2>/dev/null; then
    trap 'umount "$dir/full"; rm -rf "$dir"' EXIT
    dd if=/dev/zero of="$dir/full/filler" bs=4k 2>/dev/null
    out=$("$invoke" --data-dir "$dir/data" report_export \
      "{\"payload\":{\"token\":\"$token\",\"kind\":\"movements\",\"format\":\"excel\",\"output_path\":\"$dir/full/mouvements.xlsx\"}}")
    check "xlsx on a full disk" "$out" "No space left on device (os error 28)"
    check "xlsx on a full disk leaves nothing" "$(ls -A "$dir/full")" "filler"
else
    echo "skipped: xlsx on a full disk (mounting a small file system needs root)"
fi

out=$("$invoke" --data-dir "$dir/data" report_export "{\"payload\":{\"token\":\"$token\",\"kind\":\"alerts\",\"format\":\"pdf\"}}")
code=$?
check "refused kind" "$out" "Type de rapport ou format non encore implémenté."
check "refused exit" "$code" "1"

# JSON carries "\u0000"; the system would cut the path there, at the live database's name.
before=$(sha256sum < "$dir/data/stock.db")
out=$("$invoke" --data-dir "$dir/data" report_export \
  "{\"payload\":{\"token\":\"$token\",\"kind\":\"products\",\"format\":\"csv\",\"output_path\":\"$dir/data/stock.db\\u0000.csv\"}}")
check "nul byte refused" "$out" "Invalid argument (os error 22)"
check "database kept" "$(sha256sum < "$dir/data/stock.db")" "$before"

finish
