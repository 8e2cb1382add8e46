#!/usr/bin/env bash
# Builds `make package`'s Debian package into a folder of its own, for the package tests that
# follow (contents, lintian, starting the unpacked program). package_build.sh CPACK_CONFIG FOLDER
set -u
config="$1"
out="$2"
rm -rf "$out"
mkdir -p "$out"
if ! cpack -G DEB --config "$config" -B "$out" >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log"
  echo "0 passed, 1 failed"
  exit 1
fi
ls "$out"/tovalin_*.deb
echo "1 passed, 0 failed"
