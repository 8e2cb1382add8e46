# Shared by the benchmarks of the 1M-movement store (sourced after `set -euo pipefail`): reads
# BUILD_DIR [MOVEMENTS], checks that the program and the sqlite3 shell are there, and gives a
# work folder `$work` removed at exit, the program `$invoke`, `$movements`, `$products`, the
# session token `$token`, and the clock and median (in seconds) of the timings.

[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [MOVEMENTS]" >&2; exit 2; }
build=$(cd "$1" && pwd)
movements=${2:-1000000}
invoke="$build/tovalin-invoke"
[ -x "$invoke" ] || { echo "missing $invoke: build first" >&2; exit 2; }
command -v sqlite3 >/dev/null || { echo "the sqlite3 shell is needed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
products=10000
token=session_0123456789abcdef0123456789abcdef

now_ns() { date +%s%N; }
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { printf "%.2f", v[int((NR + 1) / 2)] / 1e9 }'; }
