#!/usr/bin/env bash
# The tests on a loaded machine: the unit tests (C++ and the front end's) 20 times, the script
# tests of tovalin-invoke and the real-window tests 5 times, beside busy loops on twice the
# machine's cores and two writers that write and fsync without pause. A test that waits for a
# length of time instead of for what it needs fails here. `make test-load` builds first, then runs
#   test-load.sh BUILD_DIR [UNIT_ROUNDS] [OTHER_ROUNDS]
# The unit and script tests run side by side, then the real-window tests alone beside the load;
# CTest runs JOBS tests at once (every core when unset). Exit code 1 when any test failed once.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "$1")
unit_rounds=${2:-20}
other_rounds=${3:-5}
jobs=${JOBS:-$(nproc)}

# Every piece started in the background, the load and the phases of tests, is a process group of
# its own (job control), ended whole at exit, whatever ends the script.
set -m
load_dir=$(mktemp -d "${TMPDIR:-/tmp}/tovalin-load-XXXXXX")
groups=()
stop_all() {
  local group
  for group in "${groups[@]}"; do kill -TERM -- "-$group" 2>/dev/null; done
  for group in "${groups[@]}"; do wait "$group" 2>/dev/null; done
  rm -rf "$load_dir"
}
trap stop_all EXIT
trap 'exit 130' INT TERM
loops=$((2 * $(nproc)))
for _ in $(seq "$loops"); do
  bash -c 'while :; do :; done' &
  groups+=($!)
done
# Writers on the disk of the temporary folder, where the tests keep their data.
for writer in 1 2; do
  bash -c 'while :; do dd if=/dev/zero of="$1" bs=1M count=16 conv=fsync status=none; done' \
    writer "$load_dir/writer-$writer" &
  groups+=($!)
done
echo "load: $loops busy loops and 2 fsync writers on $(nproc) cores, $jobs tests at once;" \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)"

# phase NAME COMMAND...: runs a phase, timed, its output kept and shown in part (whole when it
# failed); a failed phase leaves a mark in the load folder.
phase() {
  local name=$1 started=$SECONDS log
  log="$load_dir/$(tr -c 'a-z0-9' - <<<"$name").log"
  shift
  if "$@" >"$log" 2>&1; then
    echo "== $name: passed in $((SECONDS - started)) s"
    grep -E 'tests passed|passed [0-9]+ times|Test Files' "$log" | tail -2
  else
    touch "$log.failed"
    echo "== $name: FAILED after $((SECONDS - started)) s"
    grep -E 'Failed|FAIL|\*\*\*|failed in round' "$log" | head -40
    tail -60 "$log"
  fi
  echo "   load average $(cut -d' ' -f1-3 /proc/loadavg)"
}

# Each test runs until it fails or has passed the rounds asked.
ctest_rounds() {
  local rounds=$1
  shift
  ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs" --repeat "until-fail:$rounds" "$@"
}

# The front end's tests, built again each round as `npm test` does.
ui_rounds() {
  local round
  for round in $(seq "$unit_rounds"); do
    (cd "$root/ui" && NG_BUILD_MAX_WORKERS=$jobs GOMAXPROCS=$jobs VITEST_MAX_WORKERS=$jobs \
       sh "$root/scripts/with-node.sh" "$build" npm test) || { echo "failed in round $round"; return 1; }
  done
  echo "passed $unit_rounds times"
}

phases=()
phase "C++ unit tests x$unit_rounds" ctest_rounds "$unit_rounds" -E '^(e2e|shell|scripts|tools)\.' &
phases+=($!)
phase "front end's unit tests x$unit_rounds" ui_rounds &
phases+=($!)
phase "script tests x$other_rounds" ctest_rounds "$other_rounds" -R '^tools\.' &
phases+=($!)
groups+=("${phases[@]}")
wait "${phases[@]}"
phase "real-window tests x$other_rounds" ctest_rounds "$other_rounds" -R '^e2e\.|^shell\.window_close$' &
groups+=($!)
wait $!

if compgen -G "$load_dir/*.failed" >/dev/null; then
  echo "some tests failed under load"
  exit 1
fi
echo "every test passed under load"
