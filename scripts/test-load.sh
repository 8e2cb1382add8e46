#!/usr/bin/env bash
# The tests on a loaded machine: the unit tests (C++, with the script tests of tovalin-invoke, and
# the front end's) 20 times and the real-window tests 5 times, beside busy loops on twice the
# machine's cores and two writers that write and fsync without pause. A test that waits for time
# instead of for what it needs fails here. `make test-load` builds first, then runs
#   test-load.sh BUILD_DIR [UNIT_ROUNDS] [WINDOW_ROUNDS]
# CTest runs JOBS tests at once (every core when unset). Exit code 1 when any test failed once.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "$1")
unit_rounds=${2:-20}
window_rounds=${3:-5}
jobs=${JOBS:-$(nproc)}

# The load: each piece in a process group of its own, ended whole at exit.
load_dir=$(mktemp -d "${TMPDIR:-/tmp}/tovalin-load-XXXXXX")
groups=()
stop_load() {
  local group
  for group in "${groups[@]}"; do kill -TERM -- "-$group" 2>/dev/null; done
  wait
  rm -rf "$load_dir"
}
trap stop_load EXIT
trap 'exit 130' INT TERM
loops=$((2 * $(nproc)))
for _ in $(seq "$loops"); do
  setsid bash -c 'while :; do :; done' &
  groups+=($!)
done
# Writers on the disk of the temporary folder, where the tests keep their data.
for writer in 1 2; do
  setsid bash -c 'while :; do dd if=/dev/zero of="$1" bs=1M count=16 conv=fsync status=none; done' \
    writer "$load_dir/writer-$writer" &
  groups+=($!)
done
echo "load: $loops busy loops and 2 fsync writers on $(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg)"

failed=()
# phase NAME COMMAND...: runs one phase, timed, and notes its failure.
phase() {
  local name=$1 started=$SECONDS
  shift
  echo "== $name"
  if ! "$@"; then failed+=("$name"); fi
  echo "== $name: $((SECONDS - started)) s, load average $(cut -d' ' -f1-3 /proc/loadavg)"
}

# Each test runs until it fails or has passed the rounds asked.
ctest_rounds() {
  local rounds=$1
  shift
  ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs" --repeat "until-fail:$rounds" "$@"
}

# The front end's tests, built once a round as `npm test` does.
ui_rounds() {
  local round
  for round in $(seq "$unit_rounds"); do
    if ! (cd "$root/ui" && NG_BUILD_MAX_WORKERS=$jobs GOMAXPROCS=$jobs VITEST_MAX_WORKERS=$jobs \
            sh "$root/scripts/with-node.sh" "$build" npm test >"$load_dir/ui.log" 2>&1); then
      tail -80 "$load_dir/ui.log"
      echo "the front end's tests failed in round $round"
      return 1
    fi
  done
  echo "the front end's tests passed $unit_rounds times"
}

# Unit tests: every test but those of the window, of the package and of install-deps.sh.
phase "unit tests x$unit_rounds" ctest_rounds "$unit_rounds" -E '^(e2e|shell|scripts)\.'
phase "front end's unit tests x$unit_rounds" ui_rounds
phase "real-window tests x$window_rounds" ctest_rounds "$window_rounds" -R '^e2e\.|^shell\.window_close$'

if ((${#failed[@]})); then
  printf 'failed under load: %s\n' "${failed[@]}"
  exit 1
fi
echo "every test passed under load"
