#!/usr/bin/env bash
# scripts/install-deps.sh where the machine's Node cannot build the front end: with Debian 12's
# Node 18 it fetches Node 20 into the build folder, and `make ui` then builds the front end on that
# Node alone; with no Node it first installs Debian's nodejs and npm; with a recent Node it uses
# that one. install_deps_node.sh SOURCE_DIR BUILD_DIR
#
# The machine's own Node is never changed: Node 18 is a script that answers v18.20.4 and runs
# everything else on the machine's Node while it logs the call; apt-get is a script that logs its
# arguments and "installs" that Node 18. npm's cache is reused.
set -u
src=$(realpath "$1")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
checks=0
check() {
  checks=$((checks+1))
  if [ "$2" != "$3" ]; then echo "FAIL $1: expected [$3], got [$2]"; failures=$((failures+1)); fi
}
# The recent Node is the one the build itself runs on (the machine's, or the one it fetched).
PATH="$(realpath "$2")/node/node_modules/.bin:$PATH"
real_node=$(command -v node)
real_npm=$(readlink -f "$(command -v npm)")

# Every program of the machine but its Node.
mkdir "$dir/machine"
for folder in /usr/local/bin /usr/local/sbin /usr/bin /usr/sbin /bin /sbin; do
  for program in "$folder"/*; do
    name=${program##*/}
    case "$name" in node|nodejs|npm|npx|corepack) continue ;; esac
    [ -e "$dir/machine/$name" ] || ln -s "$program" "$dir/machine/$name"
  done
done

# Debian 12's Node 18 and its npm.
mkdir "$dir/node18"
printf '#!/bin/sh\nif [ "$1" = --version ] || [ "$1" = -v ]; then echo v18.20.4; exit 0; fi\n' >"$dir/node18/node"
printf 'echo "$*" >>"%s"\nexec "%s" "$@"\n' "$dir/old-node-calls" "$real_node" >>"$dir/node18/node"
chmod +x "$dir/node18/node"
ln -s "$real_npm" "$dir/node18/npm"

# fake_apt FOLDER: apt-get (and sudo, which runs it) that log and install Node 18 into FOLDER.
fake_apt() {
  printf '#!/bin/bash\necho "$*" >>"%s"\n' "$dir/apt-calls" >"$1/apt-get"
  printf 'if [[ " $* " == *" install "* ]]; then\n' >>"$1/apt-get"
  printf '  [[ " $* " == *" nodejs npm "* ]] || { echo "unexpected install: $*" >&2; exit 100; }\n' >>"$1/apt-get"
  printf '  ln -s "%s/node" "%s/npm" "%s/"\nfi\n' "$dir/node18" "$dir/node18" "$1" >>"$1/apt-get"
  printf '#!/bin/sh\nexec "$@"\n' >"$1/sudo"
  chmod +x "$1/apt-get" "$1/sudo"
}

# 1. Node 18 and its npm: Node 20 lands in the build folder, no apt-get.
mkdir "$dir/old"
ln -s "$dir/node18/node" "$dir/node18/npm" "$dir/old/"
fake_apt "$dir/old"
PATH="$dir/old:$dir/machine" bash "$src/scripts/install-deps.sh" "$dir/build" >"$dir/log" 2>&1 || cat "$dir/log"
check "fetched Node" "$("$dir/build/node/node_modules/.bin/node" --version 2>&1)" "v20.20.2"
check "its npm runs on it" "$(PATH="$dir/build/node/node_modules/.bin:$dir/old:$dir/machine" npm --version 2>&1)" "11.19.1"
check "no apt-get with Node 18 there" "$(cat "$dir/apt-calls" 2>/dev/null)" ""

# The front end, copied without its packages, builds through the Makefile; Node 18 runs nothing
# of it.
mkdir "$dir/src"
tar -C "$src" --exclude=ui/node_modules --exclude=ui/.angular -cf - ui | tar -C "$dir/src" -xf -
: >"$dir/old-node-calls"
PATH="$dir/old:$dir/machine" make -C "$src" --no-print-directory ui BUILD="$dir/build" UI="$dir/src/ui" \
  >"$dir/make.log" 2>&1
code=$?
[ "$code" -eq 0 ] || tail -40 "$dir/make.log"
check "make ui" "$code" "0"
check "built page" "$([ -s "$dir/src/dist/stock/browser/index.html" ] && echo present)" "present"
check "calls run on Node 18" "$(cat "$dir/old-node-calls")" ""

# 2. No Node at all: Debian's nodejs and npm first. (The Node 20 fetched above is kept, to save
# fetching it again.)
mkdir "$dir/none" "$dir/build2"
cp -al "$dir/build/node" "$dir/build2/node"
fake_apt "$dir/none"
PATH="$dir/none:$dir/machine" bash "$src/scripts/install-deps.sh" "$dir/build2" >"$dir/log" 2>&1
check "no Node: exit code" "$?" "0"
check "no Node: apt-get install" "$(grep -c ' install .*nodejs npm' "$dir/apt-calls")" "1"
check "no Node: Node 20 kept" "$("$dir/build2/node/node_modules/.bin/node" --version 2>&1)" "v20.20.2"

# 3. A recent Node (the machine's): used as it is, and the fetched one leaves the build folder.
mkdir "$dir/recent"
ln -s "$real_node" "$dir/recent/node"
ln -s "$real_npm" "$dir/recent/npm"
fake_apt "$dir/recent"
: >"$dir/apt-calls"
PATH="$dir/recent:$dir/machine" bash "$src/scripts/install-deps.sh" "$dir/build" >"$dir/log" 2>&1
check "recent Node: exit code" "$?" "0"
check "recent Node: no apt-get" "$(cat "$dir/apt-calls")" ""
check "recent Node: no fetched Node" "$([ -e "$dir/build/node" ] && echo present || echo absent)" "absent"

echo "$((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
