#!/usr/bin/env bash
# Start-up failures of the desktop program end it with exit code 101 and one message on the
# standard error stream: a data folder whose stock.db is no database (the window opens first),
# and no display to open the window on.
set -u
program="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
check() { if [ "$2" != "$3" ]; then echo "FAIL $1: expected [$3], got [$2]"; failures=$((failures+1)); fi; }

mkdir -p "$dir/home" "$dir/data/org.tovalin.stock"
head -c 4096 /dev/urandom > "$dir/data/org.tovalin.stock/stock.db"
HOME="$dir/home" XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache" XDG_CONFIG_HOME="$dir/config" \
  timeout 60 "$program" >"$dir/out" 2>"$dir/err"
code=$?
check "exit code" "$code" "101"
check "nothing on stdout" "$(cat "$dir/out")" ""
case "$(cat "$dir/err")" in
  *"Impossible d'initialiser la base de données: error returned from database: (code: 26)"*) ;;
  *) echo "FAIL message: [$(cat "$dir/err")]"; failures=$((failures+1));;
esac
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$dir/home" XDG_DATA_HOME="$dir/data2" timeout 60 "$program" 2>"$dir/err"
code=$?
check "no display exit code" "$code" "101"
case "$(cat "$dir/err")" in
  "Erreur lors du lancement de Tovalin: "*) ;;
  *) echo "FAIL no display message: [$(cat "$dir/err")]"; failures=$((failures+1));;
esac
echo "$((5 - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
