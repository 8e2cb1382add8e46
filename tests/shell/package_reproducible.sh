#!/usr/bin/env bash
# Two packages of the same sources have the same bytes, wherever the sources and the build lie: the
# sources are copied into another folder and built again in a folder outside them, without the
# tests (whose programs such a build leaves out), then packed and compared with package_build.sh's;
# every file in it is dated from the last commit. The build runs JOBS jobs at once (every core
# when JOBS is unset), as `make test` asks.
# package_reproducible.sh CPACK_CONFIG FOLDER SOURCE_DIR PAGE_DIR
set -u
config="$1"
first=$(ls "$2"/tovalin_*.deb)
source_dir="$3"
pages="$4"
source "$(dirname "$0")/../tools/lib/common.sh"
copy="$dir/elsewhere/tovalin"
build="$dir/build-elsewhere"
mkdir -p "$copy"

# What git knows of the sources (tracked files as they stand, and new ones not ignored); the front
# end's pages, which git ignores, at the same place in the copy when they lie in the sources.
git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
  tar -C "$source_dir" --null --ignore-failed-read -T - -cf - | tar -C "$copy" -xf -
case "$pages" in
  "$source_dir"/*) pages=${pages#"$source_dir"/}; mkdir -p "$copy/$pages"; cp -a "$source_dir/$pages/." "$copy/$pages/" ;;
esac

# Configured as the first build was, from its cache.
cached() { sed -n "s/^$1:[A-Z]*=//p" "$(dirname "$config")/CMakeCache.txt"; }
cmake -S "$copy" -B "$build" -G "$(cached CMAKE_GENERATOR)" -DCMAKE_BUILD_TYPE="$(cached CMAKE_BUILD_TYPE)" \
  -DCMAKE_C_COMPILER="$(cached CMAKE_C_COMPILER)" -DCMAKE_CXX_COMPILER="$(cached CMAKE_CXX_COMPILER)" \
  -DTOVALIN_MAINTAINER="$(cached TOVALIN_MAINTAINER)" -DTOVALIN_PAGE_DIR="$pages" \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$dir/build.log" 2>&1 &&
  cmake --build "$build" -j "${JOBS:-$(nproc)}" >>"$dir/build.log" 2>&1 || tail -50 "$dir/build.log"
check "a build without the tests leaves out their programs and the benchmark's" \
  "$(cd "$build" && find . -type f \( -name tovalin-webdriver -o -name tovalin-webdriver-app -o -name ledger-bench \))" ""

# The copy is no git checkout: its package is dated from the commit by hand.
SOURCE_DATE_EPOCH=$(git -C "$source_dir" log -1 --format=%ct) \
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$dir/package" >"$dir/cpack.log" 2>&1 || cat "$dir/cpack.log"
second=$(ls "$dir"/package/tovalin_*.deb)
difference=$(cmp "$first" "$second" 2>&1)
check "same bytes" "$difference" ""
if [ -n "$difference" ] && [ -n "$second" ]; then  # which files differ
  dpkg-deb -x "$first" "$dir/first" && dpkg-deb -x "$second" "$dir/second" && diff -rq "$dir/first" "$dir/second"
fi
commit=$(TZ=UTC date -d "@$(git -C "$source_dir" log -1 --format=%ct)" '+%Y-%m-%d %H:%M')
check "files dated from the last commit" "$(TZ=UTC dpkg-deb -c "$first" | awk '{print $4, $5}' | sort -u)" "$commit"
check "members dated from the last commit" \
  "$(TZ=UTC ar tv "$first" | awk '{print $4, $5, $6, $7}' | sort -u)" "$(TZ=UTC date -d "$commit" '+%b %-d %H:%M %Y')"
finish
