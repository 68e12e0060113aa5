#!/usr/bin/env bash
# tssim-sweep built with the thread sanitizer runs a study on 8 threads
# (cases paged from the store, committed in groups, every output fed from
# one read of the store), is stopped in the middle and resumed, and exports:
# any race ends it. The charts are left out: they are drawn in processes of
# their own by PLplot, whose text layout (pango) starts threads of its own.
#   tests/sweep/threads_under_tsan.sh BUILD_TSAN_DIR
set -euo pipefail
sweep="$1/tssim-sweep"
root="$(cd "$(dirname "$0")/../.." && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export TSAN_OPTIONS=halt_on_error=1
sed 's/^0 100 [0-9]*/0 30 2000/' "$root/examples/chilled-water/ts.dat" >"$scratch/ts.dat"
cat >"$scratch/study.toml" <<TOML
title = "threads"
[base]
file = "$scratch/ts.dat"
[vary]
diffusivity = { from = 0.30, to = 0.40, count = 300 }
flow_rate = { from = 30, to = 40, count = 10 }
model = ["seed", "conserving"]
TOML
"$sweep" run "$scratch/study.toml" -o "$scratch/whole" -j 8 --no-charts >/dev/null 2>&1
# Stopped once some cases are committed, then resumed to the same table.
"$sweep" run "$scratch/study.toml" -o "$scratch/stopped" -j 8 --no-charts >/dev/null 2>"$scratch/err" &
pid=$!
while ! grep -q "cases (" "$scratch/err" 2>/dev/null && kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
kill -INT "$pid" 2>/dev/null || true
status=0
wait "$pid" || status=$?
if [ "$status" -ne 130 ] && [ "$status" -ne 0 ]; then
  cat "$scratch/err"
  echo "a stopped run ended with $status" >&2
  exit 1
fi
"$sweep" run "$scratch/study.toml" -o "$scratch/stopped" -j 8 --no-charts >/dev/null 2>&1
cmp "$scratch/whole/results.csv" "$scratch/stopped/results.csv"
"$sweep" export "$scratch/stopped" --no-charts >/dev/null 2>&1
cmp "$scratch/whole/results.csv" "$scratch/stopped/results.csv"
echo "tssim-sweep under the thread sanitizer: run, stopped, resumed and exported without a race"
