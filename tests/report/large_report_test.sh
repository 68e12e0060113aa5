#!/usr/bin/env bash
# report.html of a study of 1.5·10⁵ cases opens in Chromium: its table is
# filled a page at a time (no row spread into one call's arguments), and it
# says how many rows there are. Exit 77 (skipped) without a Chromium.
#   tests/report/large_report_test.sh TSSIM_SWEEP SCRATCH_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
sweep="$1"
scratch="$2"
rm -rf "$scratch"
mkdir -p "$scratch"
"$sweep" run "$here/large_study.toml" -o "$scratch/out" --allow-unstable --no-charts --no-xlsx \
  >/dev/null
node "$here/report_opens.mjs" "$scratch/out/report.html" 150000
