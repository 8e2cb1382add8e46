#!/usr/bin/env bash
# Two packages of the same sources have the same bytes: the package is built a second time into a
# folder of its own and compared with package_build.sh's; every file in it is dated from the last
# commit. package_reproducible.sh CPACK_CONFIG FOLDER SOURCE_DIR
set -u
config="$1"
first=$(ls "$2"/tovalin_*.deb)
source "$(dirname "$0")/../tools/lib/common.sh"
unset SOURCE_DATE_EPOCH
cpack -G DEB --config "$config" -B "$dir" >"$dir/cpack.log" 2>&1 || cat "$dir/cpack.log"
second=$(ls "$dir"/tovalin_*.deb)
check "same bytes" "$(cmp "$first" "$second" 2>&1)" ""
commit=$(TZ=UTC date -d "@$(git -C "$3" log -1 --format=%ct)" '+%Y-%m-%d %H:%M')
check "files dated from the last commit" "$(TZ=UTC dpkg-deb -c "$second" | awk '{print $4, $5}' | sort -u)" "$commit"
check "members dated from the last commit" \
  "$(TZ=UTC ar tv "$second" | awk '{print $4, $5, $6, $7}' | sort -u)" "$(TZ=UTC date -d "$commit" '+%b %-d %H:%M %Y')"
finish
