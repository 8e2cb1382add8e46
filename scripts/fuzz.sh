#!/usr/bin/env bash
# Builds the argument reader / reply writer fuzz target with clang's libFuzzer and runs it
# (default 300 seconds). Not part of `make test`.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-300}"
out=build-fuzz
mkdir -p "$out/corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -Isrc \
  tests/fuzz/arguments_fuzzer.cpp src/support/json_args.cpp src/support/number_text.cpp src/support/text.cpp \
  -o "$out/arguments_fuzzer"
for seed in '{"token":"t","id":1,"quantity":2.5}' '["t",1,2,null,null,true]' '{"a":[1e-7,1e16,-0.0,"\u0001"]}'; do
  printf '%s' "$seed" > "$out/corpus/$(printf '%s' "$seed" | sha1sum | cut -c1-12)"
done
"$out/arguments_fuzzer" -max_total_time="$seconds" -max_len=4096 "$out/corpus"
