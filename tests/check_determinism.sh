#!/usr/bin/env bash
# Runs tssim-check --json on a few cases with each build given and compares
# them with the first: the numbers from runs (both models, the heat balances
# and the seed's ledger) equal, the analysis equal to 12 digits.
#   tests/check_determinism.sh COMPARE_OUTPUTS CHECK...
set -euo pipefail
compare="$1"
shift
cases=(
  "0 100 10000 15 5 10 36 200 4 0.2 0 0.36"
  "1 30 1003 15 5 10 36 200 4 0.1 1.0 0.36"
  "0 100 1000 15 5 10 36 200 4 0.2 0 0"
)
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for i in "${!cases[@]}"; do
  mkdir -p "$work/$i"
  echo "${cases[$i]}" > "$work/$i/ts.dat"
  n=0
  for bin in "$@"; do
    "$bin" "$work/$i" --json -j 2 > "$work/$i/$n.json" || true
    if [ "$n" -gt 0 ]; then
      "$compare" check-json "$work/$i/0.json" "$work/$i/$n.json" ||
        { echo "tssim-check differs on '${cases[$i]}': $bin" >&2; exit 1; }
    fi
    n=$((n + 1))
  done
  echo "case '${cases[$i]}': tssim-check the same from all builds"
done
