#!/usr/bin/env bash
# `tovalin --version` prints the program's name and version and ends with exit code 0, with or
# without a display, and opens no window nor data folder; an option that GTK refuses still stops
# the start-up (101), with GLib's own words in French as the program's. version.sh PROGRAM VERSION
set -u
program="$1"
version="$2"
source "$(dirname "$0")/../tools/lib/common.sh"

# name | display (kept or none) | arguments | exit code | stdout | start of stderr
while IFS='|' read -r name display args code out err; do
  if [ "$display" = none ]; then unset_display=(-u DISPLAY -u WAYLAND_DISPLAY); else unset_display=(); fi
  # shellcheck disable=SC2086
  env "${unset_display[@]}" HOME="$dir/home" XDG_DATA_HOME="$dir/data" timeout 60 "$program" $args \
    >"$dir/out" 2>"$dir/err"
  check "$name: exit code" "$?" "$code"
  check "$name: stdout" "$(cat "$dir/out")" "${out//VERSION/$version}"
  check "$name: stderr" "$(if [ -n "$err" ]; then head -c ${#err} "$dir/err"; else cat "$dir/err"; fi)" "$err"
done <<'EOF'
with a display|kept|--version|0|tovalin VERSION|
without a display|none|--version|0|tovalin VERSION|
beside an option that is refused|kept|--version --no-such-option|101||Erreur lors du lancement de Tovalin: Option inconnue --no-such-option
EOF
check "no data folder made" "$([ -e "$dir/data" ] && echo made)" ""
finish
