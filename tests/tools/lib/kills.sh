# Kills a command of tovalin-invoke at a chosen moment of its writing, for the script tests that
# look at what a killed writer leaves. Needs `invoke` and `data` (the data folder).

# The moments at which a writer is killed, each a test to which the process id is added last.
# A file without a name open in the folder $1, with some content when $2 is "-s" (any when "-e").
unnamed_in() {
    local f
    for f in $(find "/proc/$3/fd" -lname "$1/#*" 2>/dev/null); do
        [ "$2" "$f" ] && return 0
    done
    return 1
}
# A hidden file in the making (".tovalin-XXXXXX.tmp") open in the folder $1, with some content
# when $2 is "-s" (any when "-e").
hidden_in() {
    local f
    for f in $(find "/proc/$3/fd" -lname "$1/.tovalin-*.tmp" 2>/dev/null); do
        [ "$2" "$f" ] && return 0
    done
    return 1
}
# A file with some content open in the staging room of the data folder $1 (a copy of the database
# in the making; killed writers may have left others there).
copy_in_room() {
    local f
    for f in $(find "/proc/$2/fd" -lname "$1/.tovalin-staging/*" 2>/dev/null); do [ -s "$f" ] && return 0; done
    return 1
}

# kill_when MOMENT FINISHED COMMAND ARGS: starts the command and kills it once the moment (a test
# and its arguments, to which the process id is added) holds. A command that ended on its own
# before the moment came is run again, its finished file FINISHED removed, up to five times.
# Answers the exit code.
kill_when() {
    local moment="$1" finished="$2" pid code attempt start
    for attempt in 1 2 3 4 5; do
        "$invoke" --data-dir "$data" "$3" "$4" >/dev/null &
        pid=$!
        start=$SECONDS
        # shellcheck disable=SC2086
        until $moment "$pid" || [ $((SECONDS - start)) -ge 60 ] || ! kill -0 "$pid" 2>/dev/null; do :; done
        kill -9 "$pid" 2>/dev/null
        wait "$pid"
        code=$?
        [ "$code" -eq 137 ] && break
        rm -f "$finished"
    done
    echo "$code"
}
