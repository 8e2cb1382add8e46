# Kills a command of tovalin-invoke at a chosen moment of its writing, for the script tests that
# look at what a killed writer leaves. Needs `invoke` and `data` (the data folder).

# The moments at which a writer is killed, each a test to which the process id is added last.
# open_in FOLDER GLOB TEST PID: a file of the process PID whose path is FOLDER/GLOB passes the file
# test TEST ("-s" for one with some content, "-e" for any).
open_in() {
    local f
    for f in $(find "/proc/$4/fd" -lname "$1/$2" 2>/dev/null); do
        [ "$3" "$f" ] && return 0
    done
    return 1
}
# A file without a name open in the folder where $1 is to be written, before $1 exists: the system
# shows such a file as "#inode (deleted)", and still does once it is linked under its name, when
# only the name's presence tells a finished file from one in the making.
unnamed_before() { [ ! -e "$1" ] && open_in "$(dirname "$1")" "#*" "$2" "$3"; }
# A file made without a name open in the folder $1, whether or not it has been linked under its
# name since: for a copy too quick to be caught before its linking.
unnamed_in() { open_in "$1" "#*" "$2" "$3"; }
# A hidden file in the making (".tovalin-XXXXXX.tmp") open in the folder $1.
hidden_in() { open_in "$1" ".tovalin-*.tmp" "$2" "$3"; }
# A file with some content open in the staging room of the data folder $1 (a copy of the database
# in the making; killed writers may have left others there).
copy_in_room() { open_in "$1/.tovalin-staging" "*" -s "$2"; }

# fill_for_kills DATABASE AUDIT_ROWS: audit rows of 1 MB each (text, the type of their column) and
# one product with 300,000 movements, so that copies and reports take a while to write.
fill_for_kills() {
    sqlite3 "$1" "
INSERT INTO audit_logs (action, details) SELECT 'filler', hex(zeroblob(500000)) FROM generate_series(1, $2);
INSERT INTO categories (code, name) VALUES ('C', 'Bureau');
INSERT INTO products (code, name, category_id, unit) VALUES ('P-1', 'Stylo', 1, 'pièce');
INSERT INTO stock_movements (product_id, movement_type, quantity, movement_date, reference, motif, user_id)
SELECT 1, 'entree', value, '2026-03-14', 'REF-' || value, 'Réassort du magasin ' || value, 1
FROM generate_series(1, 300000);"
}

# kill_when MOMENT CLEANUP COMMAND ARGS_JSON: runs `$invoke --data-dir $data COMMAND ARGS_JSON`
# and kills it (SIGKILL) once MOMENT holds (a test and its arguments, to which the process id is
# added). On a loaded machine a process may move on between a look and a signal: it is stopped
# first, and killed only if the moment still holds then. A run that went past the moment, or ended
# before it came, ends as it ends; CLEANUP (a command, as "rm -f FILE") removes what it made, and
# the command runs again, up to five times. Answers the exit code of the last run: 137 for a run
# killed at the moment.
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
