#!/usr/bin/env bash
# tssim-sweep against itself on one core and against GNU parallel running
# tssim in as many directories, on 1000 cases the size of the example
# (N = 100, S = 10 000), with --no-charts.
#   bench/sweep_bench.sh [BUILD_DIR] [JOBS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
jobs="${2:-$(nproc)}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# 1000 stable cases: the example with 1000 diffusivities.
cat > "$scratch/study.toml" <<TOML
[base]
file = "$root/examples/chilled-water/ts.dat"
[vary]
diffusivity = { from = 0.3, to = 0.4, count = 1000 }
TOML

calc() { awk "BEGIN { print $* }"; }
# Without the report as well (a tssim-sweep from before it had none).
no_report=""
"$build/tssim-sweep" run --help | grep -q -- --no-report && no_report="--no-report"
seconds() {
  local start end
  start=$(date +%s.%N); "$@" >/dev/null 2>&1; end=$(date +%s.%N)
  calc "$end - $start"
}
# The best of three runs.
best() {
  local b=1000000 t
  for _ in 1 2 3; do t=$(seconds "$@"); b=$(calc "($t < $b) ? $t : $b"); done
  echo "$b"
}

sweep_run() { rm -rf "$scratch/out"; "$build/tssim-sweep" run "$scratch/study.toml" -o "$scratch/out" --no-charts $no_report -j "$1"; }
loop_only() { "$build/bench/sweep_loop_bench" "$scratch/out/results.csv"; }

t1=$(best sweep_run 1)
tj=$(best sweep_run "$jobs")

# The same cases for GNU parallel: one directory and one tssim per case.
mkdir -p "$scratch/dirs"
tail -n +2 "$scratch/out/results.csv" | while IFS=, read -r n a b c d e f g h i j k l rest; do
  mkdir -p "$scratch/dirs/$n"
  echo "$a $b $c $d $e $f $g $h $i $j $k $l" > "$scratch/dirs/$n/ts.dat"
done
gnu() { ls "$scratch/dirs" | parallel -j "$jobs" "cd $scratch/dirs/{} && $build/tssim > /dev/null"; }
tp=$(best gnu)
tl=$(best loop_only)

echo "processor: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $jobs jobs"
printf 'loop alone, one core:         %7.3f s\n' "$tl"
printf 'tssim-sweep -j 1:             %7.3f s   (%.1f %% beyond the loop)\n' "$t1" "$(calc "($t1 / $tl - 1) * 100")"
printf 'tssim-sweep -j %-3s            %7.3f s   (parallel efficiency %.2f)\n' "$jobs" "$tj" "$(calc "$t1 / ($tj * $jobs)")"
printf 'GNU parallel -j %-3s + tssim:  %7.3f s   (tssim-sweep %.1fx faster)\n' "$jobs" "$tp" "$(calc "$tp / $tj")"

# What the report and the charts cost: the wall time of a run with them
# against one without (--no-charts --no-report), the best of seven each,
# taken in turn; on the same study, and on 600 of its cases (what their cost
# is held to: a tenth of the study's wall time).
sed 's/count = 1000 }/count = 600 }/' "$scratch/study.toml" > "$scratch/s600.toml"
wall_of() {
  rm -rf "$scratch/out"
  seconds "$build/tssim-sweep" run "$@" -o "$scratch/out"
}
for study in study s600; do
  with=1000000; without=1000000
  for _ in 1 2 3 4 5 6 7; do
    t=$(wall_of "$scratch/$study.toml" -j "$jobs"); with=$(calc "($t < $with) ? $t : $with")
    t=$(wall_of "$scratch/$study.toml" -j "$jobs" --no-charts $no_report)
    without=$(calc "($t < $without) ? $t : $without")
  done
  cases=$([ "$study" = study ] && echo 1000 || echo 600)
  printf '%s cases -j %-3s with the report and charts %6.3f s, without %6.3f s: they take %.0f %%\n' \
    "$cases" "$jobs" "$with" "$without" "$(calc "($with - $without) / $with * 100")"
done
# The 600 cases' parallel efficiency, the report and charts included.
one=1000000
for _ in 1 2 3; do t=$(wall_of "$scratch/s600.toml" -j 1); one=$(calc "($t < $one) ? $t : $one"); done
printf '600 cases -j 1 with the report and charts %6.3f s: efficiency on %s jobs %.2f\n' \
  "$one" "$jobs" "$(calc "$one / ($with * $jobs)")"

# Wall time on a shared machine varies by more than the few per cent a case
# costs beyond its loop; instructions do not. Under callgrind, when valgrind
# is there (which runs the AVX2 kernel: it has no AVX-512): 100 of the
# cases, and the work of a case, from 200 cases against 100 (what starting
# the program costs, once a study, drops out).
if command -v valgrind >/dev/null; then
  count() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
      sed -n 's/.*Collected : //p'
  }
  for n in 100 200; do
    sed "s/count = 1000 }/count = $n }/" "$scratch/study.toml" > "$scratch/c$n.toml"
    "$build/tssim-sweep" run "$scratch/c$n.toml" -o "$scratch/c$n" --no-charts $no_report -j 1 >/dev/null 2>&1
    declare "il$n=$(count "$build/bench/sweep_loop_bench" "$scratch/c$n/results.csv")"
    declare "is$n=$(count "$build/tssim-sweep" run "$scratch/c$n.toml" -o "$scratch/again$n" --no-charts $no_report -j 1)"
  done
  printf 'instructions, 100 cases:      loop %s, tssim-sweep %s (%.1f %% beyond the loop)\n' \
    "$il100" "$is100" "$(calc "($is100 / $il100 - 1) * 100")"
  printf 'instructions per case:        loop %.0f, tssim-sweep %.0f (%.1f %% beyond the loop)\n' \
    "$(calc "($il200 - $il100) / 100")" "$(calc "($is200 - $is100) / 100")" \
    "$(calc "(($is200 - $is100) / ($il200 - $il100) - 1) * 100")"
fi
