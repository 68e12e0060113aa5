#!/usr/bin/env bash
# Installs the build into a scratch prefix, builds examples/library against
# the installed package alone, and runs it on the example case and on a
# refused one.
#   tests/library_package.sh BUILD_DIR
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
cmake -S "$root/examples/library" -B "$scratch/example" -DCMAKE_PREFIX_PATH="$scratch/prefix" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$scratch/example" >/dev/null
line="$scratch/example/tssim-line"

expected="$(tr -d '\r' < "$root/tests/golden/pipe_n100_s10000_limit/ts.out")"
got="$("$line" "$root/examples/chilled-water")"
[ "$got" = "$expected" ] || { echo "example case: got '$got', expected '$expected'"; exit 1; }

mkdir "$scratch/refused"
echo "0 100 10000 15 5 10 0 200 4 0.2 0 0.36" > "$scratch/refused/ts.dat"
status=0
out="$("$line" "$scratch/refused" 2>"$scratch/err")" || status=$?
[ "$status" -eq 1 ] && [ -z "$out" ] && grep -q '^zero_flow_rate: ' "$scratch/err" ||
  { echo "refused case: status $status, out '$out', err '$(cat "$scratch/err")'"; exit 1; }

status=0
"$line" "$scratch/nowhere" >/dev/null 2>&1 || status=$?
[ "$status" -eq 255 ] || { echo "missing case file: status $status"; exit 1; }
echo "the installed package builds the example, which prints the ts.out line"
