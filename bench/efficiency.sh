#!/usr/bin/env bash
# A study's parallel efficiency on JOBS cores against what JOBS independent
# processes reach on the same machine at the same time: the host's own
# ceiling (shared caches, memory, clock under load), which no study can
# beat. Both are printed, and their ratio, whose target is 0.9 or more.
# The study is one worth running on JOBS cores: PER cases a job (400 by
# default, some 0.6 s of work each), so that what a study pays once (its
# start, its database made and closed, its table) is a small part of it,
# as it is of any real study; the independent processes are JOBS studies
# of PER cases each on one job, side by side, which pay it each.
#   bench/efficiency.sh [BUILD_DIR] [JOBS] [PER]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
jobs="${2:-8}"
per="${3:-400}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
calc() { awk "BEGIN { print $* }"; }
now() { date +%s.%N; }

# A study of COUNT cases the size of the example, each a little other.
study() {
  cat >"$scratch/$1.toml" <<TOML
[base]
file = "$root/examples/chilled-water/ts.dat"
[vary]
diffusivity = { from = $3, to = $4, count = $2 }
TOML
}
run() {  # STUDY JOBS
  rm -rf "$scratch/out-$1"
  "$build/tssim-sweep" run "$scratch/$1.toml" -o "$scratch/out-$1" --model seed -j "$2" \
    --no-charts --no-report --no-xlsx >/dev/null 2>&1
}
best_of() {  # the best of three, of the command given
  local b=1000000 t s
  for _ in 1 2 3; do s=$(now); "$@"; t=$(calc "$(now) - $s"); b=$(calc "($t < $b) ? $t : $b"); done
  echo "$b"
}

study all "$((per * jobs))" 0.30 0.40
for ((k = 0; k < jobs; ++k)); do study "part$k" "$per" "0.3$k" "0.3${k}9"; done
together() {
  for ((k = 0; k < jobs; ++k)); do run "part$k" 1 & done
  wait
}

one=$(best_of run all 1)
many=$(best_of run all "$jobs")
alone=$(best_of run part0 1)
side=$(best_of together)
study_eff=$(calc "$one / ($many * $jobs)")
host_eff=$(calc "$alone / $side")
printf 'study of %d cases: -j 1 %.3f s, -j %d %.3f s: efficiency %.2f\n' \
  "$((per * jobs))" "$one" "$jobs" "$many" "$study_eff"
printf '%d independent studies of %d cases at once: %.3f s against %.3f s alone: efficiency %.2f\n' \
  "$jobs" "$per" "$side" "$alone" "$host_eff"
printf 'the study reaches %.2f of what the host gives (target 0.9)\n' "$(calc "$study_eff / $host_eff")"
