#!/usr/bin/env bash
# Labels a spreadsheet would run as formulas, and labels longer than a cell
# holds, through a study into results.xlsx: read back with openpyxl
# (xlsx_readback.py), the long ones cut and marked, and the run says so.
#   tests/sweep/xlsx_labels.sh TSSIM_SWEEP SCRATCH
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
sweep="$1" scratch="$2"
rm -rf "$scratch" && mkdir -p "$scratch"
/usr/bin/python3 - "$scratch/t.csv" <<'PY'
import csv, sys
labels = ["=1+1", "+x", "@x", "'q", "é" * 40000, "\U0001F600" * 20000, "x" * 32767]
with open(sys.argv[1], "w", newline="", encoding="utf-8") as f:
    w = csv.writer(f)
    w.writerow("inlet_shape nodes steps initial_temp inlet_temp supply_limit_temp flow_rate "
               "tank_volume water_depth inlet_size weir_width diffusivity label".split())
    for i, label in enumerate(labels):
        w.writerow([0, 100, 300, 15, 5, 10, 36, 200, 4, 0.15 + 0.01 * i, 0, 0.01, label])
PY
"$sweep" run "$scratch/t.csv" -o "$scratch/o" --no-charts --no-report >/dev/null 2>"$scratch/err"
grep -q "results.xlsx: 2 texts longer than a cell holds (32 767 characters) cut there and marked" \
  "$scratch/err" || { cat "$scratch/err"; exit 1; }
/usr/bin/python3 "$here/xlsx_readback.py" "$scratch/o" | tee "$scratch/said"
grep -q "(2 texts cut)" "$scratch/said"
