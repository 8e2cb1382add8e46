#!/usr/bin/env bash
# The tests on a loaded machine: the unit tests (C++ and the front end's) 20 times, the script
# tests of tovalin-invoke and the real-window tests 5 times, beside busy loops on twice the
# machine's cores and two writers that write and fsync without pause. A test that waits for a
# length of time instead of for what it needs fails here. `make test-load` builds first, then runs
#   test-load.sh BUILD_DIR [UNIT_ROUNDS] [OTHER_ROUNDS]
# The four sets run side by side from the start: the busy loops take the cores a test leaves, so
# a set that waits (a real-window test, a script test) costs the others nothing.
# - CTest runs JOBS tests at once (every core when unset) in each of the C++ and script sets.
# - The front end's tests are built once: the first round is `npm test` itself, which also leaves
#   its build in a folder (`--dump-virtual-files`); the other rounds run vitest again on those
#   built files (ui/vitest.built.config.ts), the same tests without building them again.
# - The real-window tests run half as many at once as there are cores: as many runners, each
#   taking the next test from one queue, those allowed the longest first. Each test starts its
#   own virtual display (xvfb-run -a takes the next free one, and the next again when another
#   server took it first).
# Exit code 1 when any test failed once.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "$1")
unit_rounds=${2:-20}
other_rounds=${3:-5}
jobs=${JOBS:-$(nproc)}
window_runs=$(( $(nproc) / 2 > 1 ? $(nproc) / 2 : 1 ))
started_at=$SECONDS

# Every piece started in the background, the load and the sets of tests, is a process group of
# its own (job control), ended whole at exit, whatever ends the script.
set -m
load_dir=$(mktemp -d "${TMPDIR:-/tmp}/tovalin-load-XXXXXX")
# The front end's built tests, where vitest resolves their packages from ui/node_modules.
built_tests=$(mktemp -d "$root/ui/.angular/load-tests-XXXXXX" 2>/dev/null ||
              { mkdir -p "$root/ui/.angular" && mktemp -d "$root/ui/.angular/load-tests-XXXXXX"; })
groups=()
stop_all() {
  local group
  for group in "${groups[@]}"; do kill -TERM -- "-$group" 2>/dev/null; done
  for group in "${groups[@]}"; do wait "$group" 2>/dev/null; done
  rm -rf "$load_dir" "$built_tests"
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

# phase NAME COMMAND...: runs a set of tests, timed, its output kept and shown in part (whole when
# it failed); a failed set leaves a mark in the load folder.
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
  ctest --test-dir "$build" --output-on-failure --no-tests=error --repeat "until-fail:$rounds" "$@"
}

# The front end's tests: `npm test` once, which leaves its build in the folder it names, then
# vitest on that build for the other rounds. Each with JOBS at most of workers, as `make test`.
ui_rounds() {
  local round dumped
  cd "$root/ui" || return 1
  export NG_BUILD_MAX_WORKERS=$jobs GOMAXPROCS=$jobs VITEST_MAX_WORKERS=$jobs
  sh "$root/scripts/with-node.sh" "$build" npm test -- --dump-virtual-files 2>&1 | tee "$load_dir/ui-built.log" ||
    { echo "failed in round 1"; return 1; }
  dumped=$(sed -n "s/^Build output files successfully dumped to '\(.*\)'\.$/\1/p" "$load_dir/ui-built.log" | tail -1)
  [ -n "$dumped" ] && cp -r "$dumped/." "$built_tests" || { echo "no built tests to run again"; return 1; }
  for round in $(seq 2 "$unit_rounds"); do
    TOVALIN_BUILT_TESTS=$built_tests sh "$root/scripts/with-node.sh" "$build" \
      npx vitest run --config vitest.built.config.ts || { echo "failed in round $round"; return 1; }
  done
  echo "passed $unit_rounds times"
}

sets=()
phase "C++ unit tests x$unit_rounds" ctest_rounds "$unit_rounds" -j "$jobs" -E '^(e2e|shell|scripts|tools)\.' &
sets+=($!)
phase "front end's unit tests x$unit_rounds" ui_rounds &
sets+=($!)
phase "script tests x$other_rounds" ctest_rounds "$other_rounds" -j "$jobs" -R '^tools\.' &
sets+=($!)
# The real-window tests, the longest allowed (their TIMEOUT) first, one a line.
ctest --test-dir "$build" --show-only=json-v1 -R '^e2e\.|^shell\.window_close$' | python3 -c '
import json, sys
tests = json.load(sys.stdin)["tests"]
limit = lambda t: max([float(p["value"]) for p in t.get("properties", []) if p["name"] == "TIMEOUT"] or [0])
for t in sorted(tests, key=lambda t: (-limit(t), t["name"])): print(t["name"])
' >"$load_dir/window-tests"
# window_runner: runs the next test of the queue until the queue is empty; fails if one failed.
window_runner() {
  local name failed=0
  while name=$(flock "$load_dir/window-tests.lock" sh -c 'head -n 1 "$1"; sed -i 1d "$1"' - "$load_dir/window-tests") &&
        [ -n "$name" ]; do
    ctest_rounds "$other_rounds" -R "^${name//./\\.}\$" || failed=1
  done
  return "$failed"
}
for run in $(seq "$window_runs"); do
  phase "real-window tests x$other_rounds, runner $run of $window_runs" window_runner &
  sets+=($!)
done
groups+=("${sets[@]}")
wait "${sets[@]}"
echo "all sets ended in $((SECONDS - started_at)) s"

if compgen -G "$load_dir/*.failed" >/dev/null; then
  echo "some tests failed under load"
  exit 1
fi
echo "every test passed under load"
