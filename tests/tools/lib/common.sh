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
