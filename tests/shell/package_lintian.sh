#!/usr/bin/env bash
# lintian --pedantic finds no error and no warning in the Debian package of `make package`;
# the informational and pedantic notes it prints stay visible. Skipped (77) without lintian.
# package_lintian.sh FOLDER (where package_build.sh left the package).
set -u
command -v lintian >/dev/null || { echo "lintian is not installed"; exit 77; }
deb=$(ls "$1"/tovalin_*.deb)
out=$(lintian --pedantic --display-info "$deb" 2>&1)
echo "$out"
if grep -Eq "^[EW]: " <<<"$out"; then
  echo "0 passed, 1 failed"
  exit 1
fi
echo "1 passed, 0 failed"
