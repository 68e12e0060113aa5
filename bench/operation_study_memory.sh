#!/usr/bin/env bash
# The peak resident memory of an operation study as it grows: a plant of
# ten cells over two days of hourly load (a cheap case), 100 volumes by
# COUNT/100 diffusers, for each COUNT given; the run with results.csv
# alone (--no-report --no-xlsx), and the pre-flight alone (`tssim-sweep
# slurm` without --submit: every case read and checked, the array's scripts
# written), and an export of every output after the run. GNU time's
# maximum resident set, the wall time beside it. JOBS
# sets -j (every core).
#   bench/operation_study_memory.sh [BUILD_DIR] [COUNT...]   (default: 100000 1000000)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
shift || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(100000 1000000)
jobs=(-j "${JOBS:-$(nproc)}")
scratch="$(mktemp -d "${TMPDIR:-/tmp}/operation-memory.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
head -49 "$root/examples/operation/campus-week.csv" >"$scratch/days.csv"
sed -e 's/campus-week.csv/days.csv/' -e 's/^nodes = 100/nodes = 10/' \
    -e 's/^step = 60 .*/step = 600/' -e 's/^output_interval = 600 .*/output_interval = 3600/' \
    "$root/examples/operation/plant.toml" >"$scratch/days.toml"
for count in "${counts[@]}"; do
  cat >"$scratch/study.toml" <<TOML
operation = "days.toml"
[vary]
tank_volume = { from = 1000.0, to = 3000.0, count = 100 }
"bottom_port.inlet_size" = { from = 0.2, to = 0.6, count = $((count / 100)) }
TOML
  rm -rf "$scratch/out"
  /usr/bin/time -f "%M %e" -o "$scratch/time" "$build/tssim-sweep" run "$scratch/study.toml" \
    -o "$scratch/out" "${jobs[@]}" --no-report --no-xlsx >/dev/null 2>"$scratch/err" ||
    { cat "$scratch/err" >&2; exit 1; }
  read -r kb seconds <"$scratch/time"
  /usr/bin/time -f "%M %e" -o "$scratch/time" "$build/tssim-sweep" export "$scratch/out" \
    >/dev/null 2>"$scratch/err" || { cat "$scratch/err" >&2; exit 1; }
  read -r ekb eseconds <"$scratch/time"
  /usr/bin/time -f "%M %e" -o "$scratch/time" "$build/tssim-sweep" slurm "$scratch/study.toml" \
    -o "$scratch/array" --tasks 4 >/dev/null 2>"$scratch/err" || { cat "$scratch/err" >&2; exit 1; }
  read -r pkb pseconds <"$scratch/time"
  rm -rf "$scratch/array"
  echo "$count cases: pre-flight peak $((pkb / 1024)) MB in $pseconds s;" \
       "run peak $((kb / 1024)) MB in $seconds s; sweep.db $(( $(stat -c %s "$scratch/out/sweep.db") / 1048576 )) MB;" \
       "export (results.csv, results.xlsx, report.html) peak $((ekb / 1024)) MB in $eseconds s"
done
