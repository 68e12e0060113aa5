#!/usr/bin/env bash
# tssim-operate's peak resident memory and time over a year of schedule
# rows, for each row interval given in seconds (default: 60 and 10): the
# design week's tank and its daily cycle (eight hours' charge, nine hours'
# discharge, standing between), 1-minute rows as hours and 10-second rows as
# ISO 8601 times with an offset. The schedule streams: the peak should not
# grow with its length.
#   bench/operate_memory.sh [BUILD_DIR] [SECONDS...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/operate_peak.sh"

rows_of() {
  local dt="$1"
  # The rows' flow (m³/h, + in at the top) and inlet temperature by the hour of the day.
  awk -v dt="$dt" 'BEGIN {
    n = 365 * 86400 / dt
    print (dt >= 60 ? "time_h" : "time") ",flow_rate,inlet_temp"
    for (k = 0; k <= n; k++) {
      s = k * dt; h = (s % 86400) / 3600
      q = h < 8 ? -25 : (h >= 9 && h < 18 ? 22 : 0); t = q < 0 ? 5 : (q > 0 ? 13 : 0)
      if (k == n) { q = 0; t = 0 }
      if (dt >= 60) printf "%.10g,%d,%d\n", s / 3600, q, t
      else printf "%s,%d,%d\n", strftime("%Y-%m-%dT%H:%M:%S+01:00", 1798761600 + s, 1), q, t
    }
  }'
}

measure_year schedule "$root/examples/operation/week.toml" file rows_of "$@"
