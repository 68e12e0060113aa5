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
build="${1:-$root/build}"
shift || true
intervals=("$@")
[ ${#intervals[@]} -gt 0 ] || intervals=(60 10)
scratch="$(mktemp -d "${TMPDIR:-/tmp}/operate-memory.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
sed 's/^file = .*/file = "year.csv"/' "$root/examples/operation/week.toml" >"$scratch/year.toml"

for dt in "${intervals[@]}"; do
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
  }' >"$scratch/year.csv"
  rows=$(($(wc -l <"$scratch/year.csv") - 1))
  size=$(stat -c %s "$scratch/year.csv")
  rm -rf "$scratch/out"
  /usr/bin/time -f "%M %e" -o "$scratch/time" \
    "$build/tssim-operate" "$scratch/year.toml" -o "$scratch/out" >"$scratch/summary" 2>"$scratch/err" ||
    { cat "$scratch/err"; exit 1; }
  read -r peak seconds <"$scratch/time"
  printf '%8d rows of %2d s (%4d MB of schedule): peak %5.1f MB, %6.1f s\n' \
    "$rows" "$dt" $((size / 1048576)) "$(awk "BEGIN { print $peak / 1024 }")" "$seconds"
done
