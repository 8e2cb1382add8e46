#!/usr/bin/env bash
# The Debian package of `make package` holds the program, its desktop entry and its icons.
set -u
config="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
cpack -G DEB --config "$config" -B "$dir" >"$dir/cpack.log" 2>&1 || { cat "$dir/cpack.log"; echo "0 passed, 1 failed"; exit 1; }
deb=$(ls "$dir"/tovalin_*.deb)
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/tovalin ./usr/share/applications/org.tovalin.stock.desktop \
            ./usr/share/icons/hicolor/32x32/apps/org.tovalin.stock.png \
            ./usr/share/icons/hicolor/128x128/apps/org.tovalin.stock.png \
            ./usr/share/icons/hicolor/256x256/apps/org.tovalin.stock.png; do
  grep -qx "$path" <<<"$contents" || { echo "FAIL missing $path"; failures=$((failures+1)); }
done
for field in "Package: tovalin" "Version: 0.1.0" "Description: Tovalin - Gestion de stock - Application desktop hors ligne"; do
  dpkg-deb -I "$deb" | grep -q "^ $field\$" || { echo "FAIL control lacks [$field]"; failures=$((failures+1)); }
done
echo "$((8 - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
