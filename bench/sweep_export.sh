#!/usr/bin/env bash
# The outputs of a large study read back from its store: `export --no-xlsx`
# of 10⁶ small cases (three varied values of 100, the cases of
# bench/sweep_memory.sh), the best of three, against its target of 8 s; then
# the same with every output. The study is run once into STUDY_DIR (some
# 4.4 GB, most of it the cases' pictures) and kept there for the next time
# (JOBS, from the environment, sets the run's -j; the export uses every core).
#   bench/sweep_export.sh [BUILD_DIR] [STUDY_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
study="${2:-${TMPDIR:-/tmp}/sweep-export-study}"
mkdir -p "$study"
study="$(cd "$study" && pwd)"
if [ ! -f "$study/results.csv" ]; then  # (a run cut short is resumed)
  echo "0 30 2000 15 5 10 36 200 4 0.2 0 0.36" >"$study/ts.dat"
  cat >"$study/study.toml" <<TOML
title = "export"
[base]
file = "$study/ts.dat"
[vary]
diffusivity = { from = 0.30, to = 0.40, count = 100 }
flow_rate = { from = 30, to = 40, count = 100 }
inlet_size = { from = 0.15, to = 0.3, count = 100 }
TOML
  jobs=()
  [ -n "${JOBS:-}" ] && jobs=(-j "$JOBS")
  echo "running the study into $study (once)..."
  "$build/tssim-sweep" run "$study/study.toml" -o "$study" "${jobs[@]}" --no-charts --no-report \
    --no-xlsx >/dev/null 2>"$study/run.err" || { tail -3 "$study/run.err"; exit 1; }
fi

calc() { awk "BEGIN { print $* }"; }
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>"$study/export.err" || { tail -3 "$study/export.err" >&2; exit 1; }
  end=$(date +%s.%N)
  calc "$end - $start"
}
best() {
  local b=1000000 t
  for _ in 1 2 3; do t=$(seconds "$@"); b=$(calc "($t < $b) ? $t : $b"); done
  echo "$b"
}
db=$(stat -c %s "$study/sweep.db")
quick=$(best "$build/tssim-sweep" export "$study" --no-xlsx)
all=$(seconds "$build/tssim-sweep" export "$study")
echo "processor: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores"
printf 'sweep.db:                 %6d MB\n' $((db / 1048576))
printf 'export --no-xlsx:         %6.2f s  (target 8 s)\n' "$quick"
printf 'export, every output:     %6.2f s\n' "$all"
