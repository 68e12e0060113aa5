# Sourced by bench/operate_memory.sh and bench/plant_memory.sh: tssim-operate's
# peak resident memory and time over a year of rows, for each row interval.
#   measure_year NAME BASE_TOML KEY ROWS_FUNCTION [BUILD_DIR] [SECONDS...]
# The base file's KEY (its schedule's or load's file) is pointed at a year of
# rows that ROWS_FUNCTION writes to its standard output given the interval in
# seconds; each interval's rows, size, peak and time are printed, NAME saying
# what the rows are ("schedule", "load").
measure_year() {
  local name="$1" base="$2" key="$3" rows_of="$4"
  shift 4
  local build="${1:-$(cd "$(dirname "$base")/../.." && pwd)/build}"
  shift || true
  local intervals=("$@")
  [ ${#intervals[@]} -gt 0 ] || intervals=(60 10)
  scratch="$(mktemp -d "${TMPDIR:-/tmp}/operate-peak.XXXXXX")"
  trap 'rm -rf "$scratch"' EXIT
  sed "s/^$key = .*/$key = \"year.csv\"/" "$base" >"$scratch/year.toml"
  local dt rows size peak seconds
  for dt in "${intervals[@]}"; do
    "$rows_of" "$dt" >"$scratch/year.csv"
    rows=$(($(wc -l <"$scratch/year.csv") - 1))
    size=$(stat -c %s "$scratch/year.csv")
    rm -rf "$scratch/out"
    /usr/bin/time -f "%M %e" -o "$scratch/time" \
      "$build/tssim-operate" "$scratch/year.toml" -o "$scratch/out" >"$scratch/summary" 2>"$scratch/err" ||
      { cat "$scratch/err"; exit 1; }
    read -r peak seconds <"$scratch/time"
    printf '%8d rows of %2d s (%4d MB of %s): peak %5.1f MB, %6.1f s\n' \
      "$rows" "$dt" $((size / 1048576)) "$name" "$(awk "BEGIN { print $peak / 1024 }")" "$seconds"
  done
}
