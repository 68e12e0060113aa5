#!/usr/bin/env bash
# Runs each case with every tssim given and fails unless the report, ts.out
# and ondo.out are byte-identical across them.
#   tests/determinism.sh TSSIM...
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cases=(
  "0 100 10000 15 5 10 36 200 4 0.2 0 0.36"
  "1 30 1003 15 5 10 36 200 4 0.1 1.0 0.36"
  "0 300 100000 15 5 10 36 200 4 0.2 0 0.05"
  "1 4 11 15 5 10 36 200 1.25 0.1 1.0 0.36"
  "0 100 1000 15 5 10 36 200 4 0.2 0 0.36"
)
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0
for i in "${!cases[@]}"; do
  first=""
  for bin in "$@"; do
    dir="$work/$i-$(echo "$bin" | md5sum | cut -c1-8)"
    mkdir -p "$dir"
    echo "${cases[$i]}" > "$dir/ts.dat"
    (cd "$dir" && "$bin" > stdout.bin; echo $? > status) || true
    rm -f "$dir/ts.png"
    if [ -z "$first" ]; then
      first="$dir"
    elif ! diff -r "$first" "$dir" >/dev/null; then
      echo "different results for case '${cases[$i]}': $bin" >&2
      failed=1
    fi
  done
  echo "case '${cases[$i]}': $(cat "$first/status") from all builds"
done
exit "$failed"
