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
build="${1:-$root/build}"
shift || true
intervals=("$@")
[ ${#intervals[@]} -gt 0 ] || intervals=(60 10)
scratch="$(mktemp -d "${TMPDIR:-/tmp}/plant-memory.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
sed 's/^load = .*/load = "year.csv"/' "$root/examples/operation/plant.toml" >"$scratch/year.toml"

for dt in "${intervals[@]}"; do
  awk -v dt="$dt" 'BEGIN {
    n = 365 * 86400 / dt
    print "time,load_kW,return_temp_C,ambient_temp_C"
    for (k = 0; k <= n; k++) {
      s = k * dt; h = (s % 86400) / 3600
      kw = h >= 8 && h < 18 ? 900 + 100 * sin(h) : 120
      printf "%s,%.1f,%.2f,%.1f\n", strftime("%Y-%m-%dT%H:%M:%S", 1767571200 + s, 1), kw,
             11 + kw / 450, 14 + 6 * sin((h - 9) / 24 * 6.2832)
    }
  }' >"$scratch/year.csv"
  rows=$(($(wc -l <"$scratch/year.csv") - 1))
  size=$(stat -c %s "$scratch/year.csv")
  rm -rf "$scratch/out"
  /usr/bin/time -f "%M %e" -o "$scratch/time" \
    "$build/tssim-operate" "$scratch/year.toml" -o "$scratch/out" >"$scratch/summary" 2>"$scratch/err" ||
    { cat "$scratch/err"; exit 1; }
  read -r peak seconds <"$scratch/time"
  printf '%8d rows of %2d s (%4d MB of load): peak %5.1f MB, %6.1f s\n' \
    "$rows" "$dt" $((size / 1048576)) "$(awk "BEGIN { print $peak / 1024 }")" "$seconds"
done
