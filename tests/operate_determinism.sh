#!/usr/bin/env bash
# Runs tssim-operate on the example week and the example plant with each
# build given and compares its tables and figures (every .csv and .json)
# with the first build's, byte for byte.
#   tests/operate_determinism.sh EXAMPLES_DIR OPERATE...
set -euo pipefail
examples="$1"
shift
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for op in week plant; do
  n=0
  for bin in "$@"; do
    "$bin" "$examples/operation/$op.toml" -o "$work/$op-$n" > /dev/null
    if [ "$n" -gt 0 ]; then
      for f in "$work/$op-0"/*.csv "$work/$op-0"/*.json; do
        name="$(basename "$f")"
        cmp -s "$f" "$work/$op-$n/$name" ||
          { echo "tssim-operate differs on $op/$name: $bin" >&2; exit 1; }
      done
    fi
    n=$((n + 1))
  done
  echo "$op: tssim-operate the same from all builds"
done
