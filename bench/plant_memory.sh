#!/usr/bin/env bash
# tssim-operate's peak resident memory and time over a year of a plant's
# load rows, for each row interval given in seconds (default: 60 and 10):
# the example campus's plant (examples/operation/plant.toml) under a daily
# load (120 kW at night, 900 kW from 08:00 to 18:00 with a swing, its return
# and the ambient swinging with it), as ISO 8601 clock times. The load
# streams: the peak should not grow with its length.
#   bench/plant_memory.sh [BUILD_DIR] [SECONDS...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/operate_peak.sh"

rows_of() {
  local dt="$1"
  awk -v dt="$dt" 'BEGIN {
    n = 365 * 86400 / dt
    print "time,load_kW,return_temp_C,ambient_temp_C"
    for (k = 0; k <= n; k++) {
      s = k * dt; h = (s % 86400) / 3600
      kw = h >= 8 && h < 18 ? 900 + 100 * sin(h) : 120
      printf "%s,%.1f,%.2f,%.1f\n", strftime("%Y-%m-%dT%H:%M:%S", 1767571200 + s, 1), kw,
             11 + kw / 450, 14 + 6 * sin((h - 9) / 24 * 6.2832)
    }
  }'
}

measure_year load "$root/examples/operation/plant.toml" load rows_of "$@"
