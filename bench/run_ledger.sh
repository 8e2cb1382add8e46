#!/usr/bin/env bash
# Ledger benchmark: builds ledgers of 10k, 100k and 1M movements over 10k products, each
# movement's product drawn at random (fixed seed), then times products_list, dashboard_stats,
# dashboard_alerts, movements_list and one movement_sortie, each beside the best SQL for the same
# answer run by the sqlite3 shell on the same file. On the largest ledger it then sends entries,
# exits and dashboard reads all at once through the batch mode of tovalin-invoke, and counts the
# calls that failed.
#
#   bench/run_ledger.sh BUILD_DIR [SIZE...]      (sizes default to 10000 100000 1000000)
#
# Command time: bench/ledger-bench, the median of RUNS calls in process after one warm-up call
# (the real start-up, command table and reply writer; no bridge). SQL time: a batch of RUNS runs of
# the statements in one sqlite3 process, after one warm-up run, with the start-up of the shell
# taken out (a process that runs them once is timed and subtracted). The two alternate for ROUNDS
# rounds (default 5) and the medians are shown. RUNS is chosen per row for about 300 ms of work.
# Both print their rows: the shell formats them as text and the command writes its JSON reply.
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [SIZE...]" >&2; exit 2; }
build=$(cd "$1" && pwd)
shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000 1000000)
invoke="$build/tovalin-invoke"
bench="$build/bench/ledger-bench"
for tool in "$invoke" "$bench"; do [ -x "$tool" ] || { echo "missing $tool: build first" >&2; exit 2; }; done
command -v sqlite3 >/dev/null || { echo "the sqlite3 shell is needed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
products=10000
rounds=${ROUNDS:-5}
token=session_0123456789abcdef0123456789abcdef
digest=$(printf %s "$token" | sha256sum | cut -d' ' -f1)

# --- the ledger ----------------------------------------------------------------------------------
# bench/make_store.sh: products spread at random over the ledger (fixed seed), product 1 holding a
# large entry for the timed exits.
build_ledger() {
    BENCH_TOKEN=$token "$(dirname "$0")/make_store.sh" "$invoke" "$1" "$2" "$products"
}

# --- the best SQL for each command's answer ------------------------------------------------------
# The stock of each product is summed from idx_stock_movements_stock alone (a covering index of the
# movements not cancelled, in product order), one search per product; a grouped scan of that index
# joined with the products measured slower. For the alerts the engine sums the stock of every
# product in the filter and again for the rows kept, which measured quicker than materialising the
# stocks first. movements_list reads idx_stock_movements_created (or idx_stock_movements_product
# with productId) backwards and stops at 100 rows.
stock_of() {  # the stock rule over the product id expression $1
    echo "(SELECT COALESCE(SUM(CASE WHEN sm.movement_type = 'entree' THEN sm.quantity ELSE -sm.quantity END), 0.0) FROM stock_movements sm WHERE sm.product_id = $1 AND sm.cancelled_at IS NULL)"
}
products_sql="SELECT p.id, p.code, p.name, p.reference_interne, p.barcode, p.category_id, p.brand_manufacturer,
         p.unit, p.conditionnement, p.stock_minimum, p.default_location_id, p.description_short, p.description_long,
         p.notes_internes, p.is_active, $(stock_of p.id) AS stock,
         (SELECT MAX(pi.file_path) FROM product_images pi WHERE pi.product_id = p.id AND pi.is_primary = 1) AS image_path
         FROM products p
         ORDER BY p.is_active DESC, p.updated_at DESC, p.created_at DESC, p.code;"
stats_sql="SELECT COUNT(*) FROM products WHERE is_active = 1;
SELECT COUNT(*) FROM products p WHERE p.is_active = 1 AND $(stock_of p.id) < p.stock_minimum;
SELECT COUNT(*) FROM stock_movements WHERE created_at >= date('now') AND created_at < date('now', '+1 day') AND date(created_at) = date('now') AND cancelled_at IS NULL;"
alerts_sql="SELECT p.id, p.code, p.name, $(stock_of p.id) AS stock, p.stock_minimum FROM products p WHERE p.is_active = 1 AND stock < p.stock_minimum ORDER BY stock;"
list_select="SELECT m.id, m.product_id, p.code AS product_code, p.name AS product_name, m.movement_type, m.quantity,
             m.movement_date, m.supplier_id, s.name AS supplier_name, m.reference, m.beneficiary_id, b.name AS beneficiary_name,
             m.motif, m.location_id, m.user_id, m.comment, m.created_at, m.cancelled_at
             FROM stock_movements m
             LEFT JOIN products p ON p.id = m.product_id
             LEFT JOIN suppliers s ON s.id = m.supplier_id
             LEFT JOIN beneficiaries b ON b.id = m.beneficiary_id"
list_sql="$list_select ORDER BY m.created_at DESC, m.id DESC LIMIT 100;"
list_product_sql="$list_select WHERE m.product_id = 2 ORDER BY m.created_at DESC, m.id DESC LIMIT 100;"
# The movements screen's period filter, 50 rows, beside the best plan for each: one day half a
# year back (its movements found in idx_stock_movements_date and sorted), that day's exits, and
# the last 30 days (idx_stock_movements_created read backwards until 50 qualify). The ledger's
# dates are days back from today (make_store.sh).
day=$(date -u -d '-182 days' +%F)
month_start=$(date -u -d '-29 days' +%F)
today=$(date -u +%F)
list_day_args="{\"fromDate\":\"$day\",\"toDate\":\"$day\",\"limit\":50}"
by_date=${list_select/stock_movements m/stock_movements m INDEXED BY idx_stock_movements_date}
by_created=${list_select/stock_movements m/stock_movements m INDEXED BY idx_stock_movements_created}
list_day_sql="$by_date WHERE m.movement_date >= '$day' AND m.movement_date <= '$day' ORDER BY m.created_at DESC, m.id DESC LIMIT 50;"
list_day_exits_args="{\"fromDate\":\"$day\",\"toDate\":\"$day\",\"movementType\":\"sortie\",\"limit\":50}"
list_day_exits_sql="$by_date WHERE m.movement_date >= '$day' AND m.movement_date <= '$day' AND +m.movement_type = 'sortie' ORDER BY m.created_at DESC, m.id DESC LIMIT 50;"
list_month_args="{\"fromDate\":\"$month_start\",\"toDate\":\"$today\",\"limit\":50}"
list_month_sql="$by_created WHERE m.movement_date >= '$month_start' AND m.movement_date <= '$today' ORDER BY m.created_at DESC, m.id DESC LIMIT 50;"
sortie_sql="SELECT user_id FROM sessions WHERE token = '$digest' AND locked_at IS NULL;
BEGIN IMMEDIATE;
SELECT $(stock_of 1);
INSERT INTO stock_movements (product_id, movement_type, quantity, movement_date, beneficiary_id, motif, location_id, user_id, comment)
         VALUES (1, 'sortie', 1.0, '2026-03-14', 1, 'Dotation', NULL, 1, NULL) RETURNING id;
INSERT INTO audit_logs (user_id, action, entity_type, entity_id, details) VALUES (1, 'movement_sortie', 'stock_movement', last_insert_rowid(), 'product_id=1 qty=1 beneficiary_id=1');
COMMIT;"
sortie_args="{\"payload\":{\"token\":\"$token\",\"product_id\":1,\"quantity\":1,\"movement_date\":\"2026-03-14\",\"beneficiary_id\":1,\"motif\":\"Dotation\"}}"

now_ns() { date +%s%N; }

# Nanoseconds of the shell's start-up with the statements $2 on database $1: the quickest of three
# processes that run them once.
shell_once_ns() {
    local db=$1 sql=$2 t0 t1 once=-1
    for _ in 1 2 3; do
        t0=$(now_ns)
        printf '%s\n' "$sql" | sqlite3 "$db" >/dev/null
        t1=$(now_ns)
        if [ "$once" -lt 0 ] || [ $((t1 - t0)) -lt "$once" ]; then once=$((t1 - t0)); fi
    done
    echo "$once"
}

# Milliseconds of one run of the statements $2 on database $1: one shell runs them $3 + 1 times,
# and the start-up with one run ($4 ns) is taken out.
sql_ms() {
    local db=$1 sql=$2 runs=$3 once=$4 t0 t1
    t0=$(now_ns)
    for _ in $(seq 0 "$runs"); do printf '%s\n' "$sql"; done | sqlite3 "$db" >/dev/null
    t1=$(now_ns)
    awk -v t=$((t1 - t0)) -v once="$once" -v n="$runs" 'BEGIN { v = (t - once) / n / 1e6; printf "%.3f", v < 0 ? 0 : v }'
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Enough runs for about 300 ms of work on each side (at least 5, at most 2000), from a first
# estimate of the command's time, so that short statements are not lost in process start-up.
runs_for() {
    local dir=$1 cmd=$2 args=$3 estimate
    estimate=$("$bench" --data-dir "$dir" --runs 3 "$cmd" "$args" 2>/dev/null | cut -d' ' -f1) || estimate=""
    [[ "$estimate" =~ ^[0-9.]+$ ]] || estimate=10
    awk -v t="$estimate" 'BEGIN { n = (t > 0) ? int(300 / t) : 2000; if (n < 5) n = 5; if (n > 2000) n = 2000; print n }'
}

# The command and its SQL side by side, in ROUNDS rounds: the command's median over RUNS calls in
# one process, then one batch of RUNS runs of the SQL. The speed of a shared machine drifts over
# seconds (the same call measured 380 and 600 ms a minute apart), so each round pairs a command
# time with an SQL time taken right after it; the row shows the medians of the rounds' times and
# of their ratios.
row() {  # size, label, command, args, sql
    local size=$1 label=$2 cmd=$3 args=$4 sql=$5 dir=$work/$1 runs once out bytes="-" c s
    local command_times=() sql_times=() ratios=()
    runs=$(runs_for "$dir" "$cmd" "$args")
    once=$(shell_once_ns "$dir/stock.db" "$sql")
    for _ in $(seq "$rounds"); do
        out=$("$bench" --data-dir "$dir" --runs "$runs" "$cmd" "$args" 2>&1) || true
        if ! [[ "$out" =~ ^[0-9.]+\ [0-9]+$ ]]; then
            [ "$out" = "not-found" ] || echo "  $label: $out" >&2
            printf "%-9s %-27s %12s\n" "$size" "$label" "${out/not-found/not found}"
            return
        fi
        c=${out% *}; bytes=${out#* }
        s=$(sql_ms "$dir/stock.db" "$sql" "$runs" "$once")
        command_times+=("$c"); sql_times+=("$s")
        ratios+=("$(awk -v c="$c" -v s="$s" 'BEGIN { printf "%.4f", (s > 0) ? c / s : 0 }')")
    done
    printf "%-9s %-27s %12.3f %12.3f %8.2f %10s %6s\n" "$size" "$label" "$(median "${command_times[@]}")" \
        "$(median "${sql_times[@]}")" "$(median "${ratios[@]}")" "$bytes" "$runs"
}

# Entries on products spread over the catalogue, exits of product 1 (whose stock covers them all)
# and dashboard reads, interleaved and sent at once through the batch mode; per command, the calls
# that failed and their texts, then the wall time of the whole batch (start-up included).
load() {
    local dir=$1 size=$2 entries=4000 exits=400 reads=400 t0 t1 i
    local input=$work/load-input commands=$work/load-commands replies=$work/load-replies
    for i in $(seq "$entries"); do
        echo "movement_entree {\"cmd\":\"movement_entree\",\"args\":{\"payload\":{\"token\":\"$token\",\"product_id\":$((1 + i * 7919 % products)),\"quantity\":2,\"movement_date\":\"2026-03-14\"}}}"
        if [ $((i % (entries / exits))) -eq 0 ]; then echo "movement_sortie {\"cmd\":\"movement_sortie\",\"args\":$sortie_args}"; fi
        if [ $((i % (entries / reads))) -eq 0 ]; then echo 'dashboard_stats {"cmd":"dashboard_stats"}'; fi
    done >"$input"
    cut -d' ' -f1 "$input" >"$commands"
    t0=$(now_ns)
    cut -d' ' -f2- "$input" | "$invoke" --data-dir "$dir" - >"$replies"
    t1=$(now_ns)
    paste -d' ' "$commands" "$replies" | awk -v size="$size" -v ms=$(( (t1 - t0) / 1000000 )) '
        { calls[$1]++; if ($2 ~ /^\{"err"/) { failed[$1]++; sub(/^[^ ]+ /, ""); texts[$0]++ } }
        END {
            total = 0
            for (c in calls) { total += calls[c]; printf "%-9s load: %-16s %5d calls, %4d failed\n", size, c, calls[c], failed[c] + 0 }
            printf "%-9s load: %d calls at once in %d ms, %.0f calls/s\n", size, total, ms, total * 1000 / ms
            for (t in texts) printf "          %d x %s\n", texts[t], t
        }' | sort -s -k1,1
}

printf "%-9s %-27s %12s %12s %8s %10s %6s\n" "movements" "command" "command ms" "sqlite3 ms" "ratio" "reply B" "runs"
for size in "${sizes[@]}"; do
    mkdir -p "$work/$size"
    started=$(now_ns)
    build_ledger "$work/$size" "$size"
    echo "# ledger of $size movements over $products products built in $(( ($(now_ns) - started) / 1000000 )) ms" >&2
    row "$size" "products_list" products_list '{}' "$products_sql"
    row "$size" "dashboard_stats" dashboard_stats '{}' "$stats_sql"
    row "$size" "dashboard_alerts" dashboard_alerts '{}' "$alerts_sql"
    row "$size" "movements_list" movements_list '{}' "$list_sql"
    row "$size" "movements_list productId" movements_list '{"productId":2}' "$list_product_sql"
    row "$size" "movements_list one day" movements_list "$list_day_args" "$list_day_sql"
    row "$size" "movements_list day's exits" movements_list "$list_day_exits_args" "$list_day_exits_sql"
    row "$size" "movements_list 30 days" movements_list "$list_month_args" "$list_month_sql"
    row "$size" "movement_sortie" movement_sortie "$sortie_args" "$sortie_sql"
    if [ "$size" = "${sizes[-1]}" ]; then load "$work/$size" "$size"; fi
    rm -rf "${work:?}/$size"
done
