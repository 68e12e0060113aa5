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
  # Etas of the conserving model, then the seed's heat residual (a share of
  # the inflow), from tssim-check's JSON.
  read -r conserving residual < <("$root/build/tssim-check" "$dir" --json 2>/dev/null | node -e '
    const d = JSON.parse(require("fs").readFileSync(0, "utf8"));
    const models = [d, d.other_model, d.conserving].filter((m) => m && m.figures);
    const c = models.find((m) => (m.model || m.figures.model) === "conserving") || d.conserving;
    const s = models.find((m) => (m.model || m.figures.model) === "seed");
    const r = s && s.energy ? s.energy.residual : NaN;
    if (c) console.log(c.figures.Etas.toFixed(3), Number.isFinite(r) ? r : "");' || true) || true
  if [ -n "${conserving:-}" ]; then
    echo "Etas of this case: $seed in the seed's model (tssim), $conserving in the heat-conserving model (tssim-sweep's, tssim-check's and Python's default)."
    if [ -n "${residual:-}" ]; then
      echo "Why they differ: the seed's model does not keep its heat where the inlet's mixing zone meets the column ($(node -e "const r = $residual; console.log((r > 0 ? 'it holds and lets out ' : 'it holds and lets out less: ') + Math.abs(100 * r).toFixed(1) + (r > 0 ? ' % more than came in' : ' % under what came in'))")); the conserving one closes to rounding (tssim-check $dir)."
    fi
  fi
fi
exit "$status"
