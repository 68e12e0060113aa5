#!/usr/bin/env bash
# Builds tssim and runs it on the example case.
#   ./run.sh        runs it in a scratch copy of examples/chilled-water
#   ./run.sh DIR    runs it in DIR (which holds a ts.dat), leaving the outputs there
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target tssim

if [ $# -ge 1 ]; then
  dir="$(cd "$1" && pwd)"
else
  dir="$root/out/chilled-water"
  mkdir -p "$dir"
  cp "$root/examples/chilled-water/ts.dat" "$dir/ts.dat"
fi

status=0
(cd "$dir" && "$root/build/tssim") || status=$?
echo
echo "tssim ended with status $status. Outputs in $dir:"
for f in ts.out ondo.out ts.png; do
  [ -e "$dir/$f" ] && echo "  $dir/$f"
done
exit "$status"
