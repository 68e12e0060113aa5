#!/usr/bin/env bash
# The README's GNU parallel recipe, with this machine as both hosts (":").
#   tests/sweep/parallel_recipe.sh BUILD_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
command -v parallel >/dev/null || { echo "SKIPPED: GNU parallel is not installed"; exit 77; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
cat > study.toml <<TOML
[base]
file = "ts.dat"
[vary]
inlet_size = [0.15, 0.2, 0.3]
nodes = [50, 100, 150]
TOML
echo "0 100 10000 15 5 10 36 200 4 0.2 0 0.36" > ts.dat
export PATH="$build:$PATH"
parallel -S :,: tssim-sweep run "$PWD/study.toml" -o "$PWD/inlet/shards/{}" --shard {}/8 --no-charts --allow-unstable ::: 0 1 2 3 4 5 6 7 2>/dev/null
tssim-sweep merge -o inlet --no-charts inlet/shards/* 2>/dev/null
tssim-sweep run study.toml -o one --no-charts --allow-unstable 2>/dev/null
cmp inlet/results.csv one/results.csv
echo "the GNU parallel recipe gives the one-machine results"
