# Shared by the script tests (those of tovalin-invoke source it after `invoke="$1"`). Gives a
# temporary folder `$dir` (removed at exit), the counted checks, a session made directly in the
# tables, and the closing line "N passed, M failed".

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
passed=0
failures=0

check() {
    if [ "$2" == "$3" ]; then passed=$((passed+1)); else echo "FAIL $1: expected [$3], got [$2]"; failures=$((failures+1)); fi
}

matches() {
    if [[ "$2" =~ $3 ]]; then passed=$((passed+1)); else echo "FAIL $1: [$2] does not match [$3]"; failures=$((failures+1)); fi
}

# Makes user 1 ("admin") and an open session for TOKEN in DATABASE; the sessions table keeps the
# SHA-256 of a token, never the token.
make_session() {
    local database="$1" token="$2" digest
    digest=$(printf %s "$token" | sha256sum | cut -d' ' -f1)
    sqlite3 "$database" "INSERT INTO users (id, username, password_hash) VALUES (1, 'admin', 'x');
                         INSERT INTO sessions (user_id, token) VALUES (1, '$digest');"
}

finish() {
    echo "$passed passed, $failures failed"
    [ "$failures" -eq 0 ]
}

# kill_when MOMENT CLEANUP COMMAND ARGS_JSON: runs `$invoke --data-dir $data COMMAND ARGS_JSON`
# and kills it (SIGKILL) once MOMENT holds, a test to which the process id is added. On a loaded
# machine a process may move on between a look and a signal: it is stopped first, and killed only
# if the moment still holds then. A run that went past the moment, or ended before it came, ends
# as it ends; CLEANUP (a command) removes what it made, and the command runs again, up to five
# times. Answers the exit code of the last run: 137 for a run killed at the moment.
kill_when() {
    local moment="$1" cleanup="$2" pid code attempt start
    for attempt in 1 2 3 4 5; do
        "$invoke" --data-dir "$data" "$3" "$4" >/dev/null &
        pid=$!
        start=$SECONDS
        # shellcheck disable=SC2086
        until $moment "$pid" || [ $((SECONDS - start)) -ge 120 ] || ! kill -0 "$pid" 2>/dev/null; do :; done
        kill -STOP "$pid" 2>/dev/null
        until halted "$pid"; do :; done
        # shellcheck disable=SC2086
        if $moment "$pid"; then kill -KILL "$pid"; else kill -CONT "$pid" 2>/dev/null; fi
        wait "$pid"
        code=$?
        [ "$code" -eq 137 ] && break
        $cleanup
    done
    echo "$code"
}

# halted PID: no thread of the process runs any more (stopped, or ended).
halted() {
    local stat state
    for stat in /proc/"$1"/task/*/stat; do
        state=$(sed 's/.*) //; s/ .*//' "$stat" 2>/dev/null) || continue
        case "$state" in T | t | Z | X | "") ;; *) return 1 ;; esac
    done
}
