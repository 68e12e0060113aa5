#!/usr/bin/env bash
# The memory of a study as it grows: a study of small cases (three varied
# values, COUNT³ cases; with --values K, K of them, COUNT^K cases) run with
# every output, for each COUNT given, and the peak resident memory of
# tssim-sweep's own process (sampled from /proc/PID/status's VmHWM, which
# only grows) and of the largest of it and its chart processes (GNU time).
# The growth between two sizes, per case, is what a larger study costs
# beyond a fixed part; the store (sweep.db) is on disk, not in memory.
# JOBS (the environment) sets -j (default: every core).
#   bench/sweep_memory.sh [BUILD_DIR] [--values K] [COUNT...]     (default: 22 47 100)
#   bench/sweep_memory.sh build --values 2 1000      (10⁶ cases over two values)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
shift || true
values=3
if [ "${1:-}" = "--values" ]; then
  values="$2"
  shift 2
fi
case "$values" in 1 | 2 | 3) ;; *) echo "--values: 1, 2 or 3" >&2; exit 2 ;; esac
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(22 47 100)
jobs=()
[ -n "${JOBS:-}" ] && jobs=(-j "$JOBS")
scratch="$(mktemp -d "${TMPDIR:-/tmp}/sweep-memory.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
echo "0 30 2000 15 5 10 36 200 4 0.2 0 0.36" >"$scratch/ts.dat"

previous_cases=""
for n in "${counts[@]}"; do
  {
    printf 'title = "memory"\n[base]\nfile = "%s"\n[vary]\n' "$scratch/ts.dat"
    echo "diffusivity = { from = 0.30, to = 0.40, count = $n }"
    [ "$values" -lt 2 ] || echo "flow_rate = { from = 30, to = 40, count = $n }"
    [ "$values" -lt 3 ] || echo "inlet_size = { from = 0.15, to = 0.3, count = $n }"
  } >"$scratch/study.toml"
  rm -rf "$scratch/out"
  /usr/bin/time -f "%M %e" -o "$scratch/time" \
    "$build/tssim-sweep" run "$scratch/study.toml" -o "$scratch/out" "${jobs[@]}" \
    >/dev/null 2>"$scratch/err" &
  waiter=$!
  # The sweep is the time command's child.
  pid=""
  while [ -z "$pid" ] && kill -0 "$waiter" 2>/dev/null; do
    pid=$(pgrep -P "$waiter" tssim-sweep || true)
  done
  peak=0
  while [ -n "$pid" ] && [ -r "/proc/$pid/status" ]; do
    hwm=$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
    [ -n "$hwm" ] && peak=$hwm
    sleep 0.02
  done
  wait "$waiter" || { cat "$scratch/err"; exit 1; }
  read -r largest seconds <"$scratch/time"
  cases=$((values == 1 ? n : values == 2 ? n * n : n * n * n))
  db=$(stat -c %s "$scratch/out/sweep.db")
  printf '%9d cases: tssim-sweep %5d MB (largest process %5d MB), %6.1f s, sweep.db %6d MB\n' \
    "$cases" $((peak / 1024)) $((largest / 1024)) "$seconds" $((db / 1048576))
  if [ -n "$previous_cases" ]; then
    printf '           growth %.0f bytes a case (tssim-sweep), %.0f (largest process)\n' \
      "$(awk "BEGIN { print ($peak - $previous_peak) * 1024 / ($cases - $previous_cases) }")" \
      "$(awk "BEGIN { print ($largest - $previous_largest) * 1024 / ($cases - $previous_cases) }")"
  fi
  previous_cases=$cases previous_peak=$peak previous_largest=$largest
done
