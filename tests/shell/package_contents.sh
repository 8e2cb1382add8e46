#!/usr/bin/env bash
# The Debian package of `make package`: the program, its desktop entry, icons, copyright file,
# changelog and manual page; its control fields; a hardened program. package_contents.sh FOLDER
# (where package_build.sh left the package).
set -u
deb=$(ls "$1"/tovalin_*.deb)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
checks=0
fail() { echo "FAIL $*"; failures=$((failures+1)); }

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/tovalin ./usr/share/applications/org.tovalin.stock.desktop \
            ./usr/share/icons/hicolor/32x32/apps/org.tovalin.stock.png \
            ./usr/share/icons/hicolor/128x128/apps/org.tovalin.stock.png \
            ./usr/share/icons/hicolor/256x256/apps/org.tovalin.stock.png \
            ./usr/share/doc/tovalin/copyright ./usr/share/doc/tovalin/changelog.gz \
            ./usr/share/man/man1/tovalin.1.gz; do
  checks=$((checks+1))
  grep -qx "$path" <<<"$contents" || fail "missing $path"
done

control=$(dpkg-deb -f "$deb")
for pattern in "^Package: tovalin\$" "^Version: 0\.1\.0\$" \
               "^Description: Gestion de stock - Application desktop hors ligne\$" \
               "^ Tovalin tient le stock du magasin" "^Maintainer: [^<]+ <[^@> ]+@[^@> ]+>\$" \
               "^Depends: .*fonts-dejavu-core" "^Depends: .*libwebkit2gtk-4\.1-0"; do
  checks=$((checks+1))
  grep -Eq "$pattern" <<<"$control" || fail "control lacks [$pattern]"
done

dpkg-deb -x "$deb" "$dir/root"
# The changelog and the manual page: gzip without a name or time stamp, readable as they are.
for doc in usr/share/doc/tovalin/changelog.gz usr/share/man/man1/tovalin.1.gz; do
  checks=$((checks+1))
  [ "$(od -An -tx1 -j3 -N5 "$dir/root/$doc" | tr -d ' ')" = "0000000000" ] || fail "$doc keeps a name or time"
done
checks=$((checks+1))
[ "$(zcat "$dir/root/usr/share/doc/tovalin/changelog.gz" | head -1)" = "tovalin (0.1.0) unstable; urgency=medium" ] ||
  fail "changelog's first line: $(zcat "$dir/root/usr/share/doc/tovalin/changelog.gz" | head -1)"
checks=$((checks+1))
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$dir/root/usr/share/man/man1/tovalin.1.gz" 2>&1 >"$dir/man.txt")
{ [ -z "$warnings" ] && grep -q "^NAME" "$dir/man.txt"; } || fail "manual page: $warnings"

# The program: position-independent, relocations read-only and bound at start, fortified libc
# calls and the stack protector.
program="$dir/root/usr/bin/tovalin"
checks=$((checks+5))
readelf -h "$program" | grep -q "Type: *DYN" || fail "program is not PIE"
readelf -l "$program" | grep -q GNU_RELRO || fail "no RELRO segment"
readelf -d "$program" | grep -q "BIND_NOW\|FLAGS.*NOW" || fail "no BIND_NOW"
readelf --dyn-syms -W "$program" | grep -q "__[a-z]*_chk@" || fail "no fortified libc call"
readelf --dyn-syms -W "$program" | grep -q "__stack_chk_fail@" || fail "no stack protector"

echo "$((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
