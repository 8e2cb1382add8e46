#!/usr/bin/env bash
# Export of the movements report in each format through tovalin-invoke: wall time, processor time
# (user + system) and peak memory (maximum resident set size) of the whole process, start-up
# included, for each ledger size; the PDF's time beside the CSV's time of the same rows. On a
# machine busy with other work the processor time is the steadier figure.
#
#   bench/run_export.sh BUILD_DIR [ROWS...]     (default: 10000 100000)
#   bench/run_export.sh --against OTHER_BUILD_DIR [--rounds N] BUILD_DIR [ROWS...]
#
# With --against, every export runs with both builds' tovalin-invoke on the same ledger, N rounds
# (default 5) with the two builds' order swapped from one round to the next; it prints the medians
# of each build and the ratio BUILD_DIR / OTHER_BUILD_DIR.
set -euo pipefail
other=
rounds=5
while [ $# -gt 0 ]; do
  case "$1" in
    --against) other=${2:?--against needs a build folder}; shift 2 ;;
    --rounds) rounds=${2:?--rounds needs a number}; shift 2 ;;
    *) break ;;
  esac
done
build="${1:?usage: bench/run_export.sh [--against OTHER_BUILD_DIR [--rounds N]] BUILD_DIR [ROWS...]}"
shift
sizes=("${@:-10000 100000}")
read -r -a sizes <<<"${sizes[*]}"
invoke="$build/tovalin-invoke"
dir=$(mktemp -d /tmp/tovalin-bench-XXXXXX)
trap 'rm -rf "$dir"' EXIT

token=session_0123456789abcdef0123456789abcdef

# A store's ledger: 200 products of names of varied length, spread over the movements by a fixed
# pseudo-random sequence (a multiplicative hash of the row number); unique references, dates over
# five years, a reason on a fifth of the exits.
make_ledger() {
  local data=$1 rows=$2
  "$invoke" --data-dir "$data" report_export '{"payload":{"token":"","kind":"products","format":"csv"}}' >/dev/null || true
  sqlite3 "$data/stock.db" "
INSERT INTO users (username, password_hash) VALUES ('admin', 'x');
INSERT INTO sessions (user_id, token) VALUES (1, '$(printf %s "$token" | sha256sum | cut -d' ' -f1)');
INSERT INTO categories (code, name) VALUES ('C', 'Bureau');
INSERT INTO suppliers (code, name) VALUES ('S1', 'Papeterie Martin'), ('S2', 'Fournitures de l''Ouest');
INSERT INTO beneficiaries (code, name) VALUES ('B1', 'Service accueil'), ('B2', 'Direction des ressources humaines');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)
INSERT INTO products (code, name, category_id, unit, stock_minimum)
SELECT printf('P-%04d', i),
       CASE i % 4 WHEN 0 THEN 'Stylo ' || i WHEN 1 THEN 'Ramette papier A4 80 g blanc ' || i
                  WHEN 2 THEN 'Classeur à levier dos large couleurs assorties ' || i
                  ELSE 'Cartouche d''encre noire grande capacité pour imprimante laser ' || i END,
       1, 'pièce', i % 7 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $rows),
     h(i, r) AS (SELECT i, (i * 2654435761) % 4294967296 FROM n)
INSERT INTO stock_movements (product_id, movement_type, quantity, movement_date, supplier_id, beneficiary_id,
                             reference, motif, user_id)
SELECT 1 + r % 200, CASE WHEN r % 3 = 0 THEN 'sortie' ELSE 'entree' END, 1 + (r / 200 % 40) * 0.25,
       date('2020-01-01', '+' || (r / 8000 % 1826) || ' days'), CASE WHEN r % 3 <> 0 THEN 1 + r / 7 % 2 END,
       CASE WHEN r % 3 = 0 THEN 1 + r / 7 % 2 END, 'BL-' || i,
       CASE WHEN r % 15 = 0 THEN 'Réassort du service pour la rentrée' END, 1 FROM h;"
}

# export INVOKE DATA ROWS FORMAT: one export; prints "seconds cpu-seconds peak-MiB file-MiB".
export_once() {
  local invoke=$1 data=$2 rows=$3 format=$4 out="$dir/movements-$3.$4" seconds peak_kb cpu
  /usr/bin/time -v -o "$dir/time.txt" "$invoke" --data-dir "$data" report_export \
    "{\"payload\":{\"token\":\"$token\",\"kind\":\"movements\",\"format\":\"$format\",\"output_path\":\"$out\"}}" >/dev/null
  seconds=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$dir/time.txt" | awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
  peak_kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$dir/time.txt")
  cpu=$(awk -F': ' '/User time|System time/ { s += $2 } END { print s }' "$dir/time.txt")
  echo "$seconds $cpu $(echo "$peak_kb / 1024" | bc -l) $(echo "$(stat -c %s "$out") / 1048576" | bc -l)"
}

if [ -z "$other" ]; then
  printf '%-8s %-6s %9s %9s %10s %9s %12s\n' rows format seconds "cpu s" "peak MiB" "file MiB" "time / CSV"
  for rows in "${sizes[@]}"; do
    data="$dir/data-$rows"
    make_ledger "$data" "$rows"
    csv_seconds=
    for format in csv excel pdf; do
      read -r seconds cpu peak size < <(export_once "$invoke" "$data" "$rows" "$format")
      [ -z "$csv_seconds" ] && csv_seconds=$seconds
      printf '%-8s %-6s %9s %9.2f %10.1f %9.1f %12.1f\n' "$rows" "$format" "$seconds" "$cpu" "$peak" "$size" \
        "$(echo "$seconds / ($csv_seconds + 0.001)" | bc -l)"
      if [ "$format" = pdf ]; then
        printf '%-8s %-6s %s\n' "$rows" pdf "$(pdfinfo "$dir/movements-$rows.pdf" | sed -n 's/^Pages: *//p') pages"
      fi
    done
  done
  exit 0
fi

# Side by side: "rows format which seconds cpu peak" lines, then their medians.
[ -x "$other/tovalin-invoke" ] || { echo "run_export.sh: no tovalin-invoke in $other" >&2; exit 2; }
results="$dir/results.txt"
: >"$results"
for rows in "${sizes[@]}"; do
  data="$dir/data-$rows"
  make_ledger "$data" "$rows"
  for ((round = 1; round <= rounds; round++)); do
    order=(this other)
    ((round % 2)) || order=(other this)
    for which in "${order[@]}"; do
      program=$invoke
      [ "$which" = other ] && program="$other/tovalin-invoke"
      for format in csv excel pdf; do
        read -r seconds cpu peak _ < <(export_once "$program" "$data" "$rows" "$format")
        echo "$rows $format $which $seconds $cpu $peak $round" >>"$results"
      done
    done
  done
done

# median ROWS FORMAT WHICH FIELD: the median of a column of the results (4 seconds, 5 cpu, 6 peak).
median() {
  awk -v r="$1" -v f="$2" -v w="$3" -v k="$4" '$1 == r && $2 == f && $3 == w { print $k }' "$results" | middle
}
# paired ROWS FORMAT FIELD: the median over the rounds of this build's figure over the other's in the
# same round, which the machine's changing load touches least.
paired() {
  awk -v r="$1" -v f="$2" -v k="$3" '$1 == r && $2 == f { v[$7, $3] = $k }
    END { for (key in v) { split(key, p, SUBSEP); if (p[2] == "this") print v[p[1], "this"] / v[p[1], "other"] } }' \
    "$results" | middle
}
middle() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

echo "medians of $rounds rounds; this: $build, other: $other; ratio: the median of each round's this / other"
printf '%-8s %-6s %9s %9s %7s %9s %9s %7s %9s %9s %7s\n' rows format "s this" "s other" ratio "cpu this" \
  "cpu other" ratio "MiB this" "MiB other" ratio
for rows in "${sizes[@]}"; do
  for format in csv excel pdf; do
    line=("$rows" "$format")
    for field in 4 5 6; do
      line+=("$(median "$rows" "$format" this "$field")" "$(median "$rows" "$format" other "$field")" \
        "$(paired "$rows" "$format" "$field")")
    done
    printf '%-8s %-6s %9.2f %9.2f %7.3f %9.2f %9.2f %7.3f %9.1f %9.1f %7.3f\n' "${line[@]}"
  done
done
