#!/usr/bin/env bash
# Builds every program (tssim, tssim-sweep, tssim-check, tssim-operate) and
# runs tssim on the example case.
#   ./run.sh        runs it in a scratch copy of examples/chilled-water
#   ./run.sh DIR    runs it in DIR (which holds a ts.dat), leaving the outputs there
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
programs=(tssim tssim-sweep tssim-check tssim-operate)
cmake --build "$root/build" -j"$(nproc)" --target "${programs[@]}"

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
echo "The programs: ${programs[*]/#/$root/build/}"

# The same case in the heat-conserving model (tssim-check's), beside the
# seed's Etas (the sixth figure on ts.out's first line).
if [ "$status" -eq 0 ] && [ -e "$dir/ts.out" ]; then
  seed=$(awk 'NR == 1 { printf "%.3f", $6; exit }' "$dir/ts.out")
  conserving=$("$root/build/tssim-check" "$dir" --json 2>/dev/null | node -e '
    const d = JSON.parse(require("fs").readFileSync(0, "utf8"));
    const c = [d.conserving, d.other_model, d].find(
      (m) => m && m.figures && (m === d.conserving || m.model === "conserving" || m.figures.model === "conserving"));
    if (c) console.log(c.figures.Etas.toFixed(3));' || true)
  if [ -n "$conserving" ]; then
    echo "Etas of this case: $seed in the seed's model (tssim), $conserving in the heat-conserving model (tssim-sweep's, tssim-check's and Python's default)."
    echo "Why they differ: the seed's model loses heat where the inlet's mixing zone meets the column, so its balance misses part of the inflow; the conserving one closes to rounding (tssim-check $dir)."
  fi
fi
exit "$status"
