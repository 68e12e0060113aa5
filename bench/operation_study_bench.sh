#!/usr/bin/env bash
# An operation study of COUNT designs (1000 by default: 10 volumes x 10
# diffusers x 10 diffusivities) over a year of hourly loads, on every core,
# against the same runs as independent tssim-operate processes side by
# side (as many at once as cores, their outputs on /dev/shm so that the
# disk does not slow them).
#   bench/operation_study_bench.sh BUILD_DIR [JOBS]
# Prints both wall times and the study's throughput over the processes'.
set -euo pipefail
build="$(cd "$1" && pwd)"
jobs="${2:-$(nproc)}"
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d /tmp/tssim-opbench-XXXXXX)"
shm="$(mktemp -d /dev/shm/tssim-opbench-XXXXXX)"
trap 'rm -rf "$work" "$shm"' EXIT

# A year of an office campus's hourly load: weekdays 08:00-19:00 high, a
# season over the year, the ambient with it.
/usr/bin/python3 - "$work/year.csv" <<'PY'
import datetime, math, sys
rows = ["time,load_kW,return_temp_C,ambient_temp_C"]
start = datetime.datetime(2026, 1, 1)
for h in range(8761):
    t = start + datetime.timedelta(hours=h)
    season = 0.6 + 0.4 * math.sin(2 * math.pi * (h / 8760 - 0.3))
    day = 1.0 if 8 <= t.hour < 19 and t.weekday() < 5 else 0.25
    load = 200 + 900 * season * day * (0.8 + 0.2 * math.sin(math.pi * (t.hour - 8) / 11))
    rows.append(f"{t:%Y-%m-%dT%H:%M},{load:.1f},13.0,{20 + 8 * season:.1f}")
open(sys.argv[1], "w").write("\n".join(rows) + "\n")
PY
sed 's/campus-week.csv/year.csv/' "$root/examples/operation/plant.toml" > "$work/year.toml"
cat > "$work/study.toml" <<'TOML'
operation = "year.toml"
[vary]
tank_volume = { from = 1000.0, to = 3000.0, count = 10 }
"bottom_port.inlet_size" = { from = 0.2, to = 0.6, count = 10 }
diffusivity = { from = 0.0002, to = 0.002, count = 10 }
TOML

start=$(date +%s.%N)
"$build/tssim-sweep" run "$work/study.toml" -o "$work/study" -j "$jobs" --no-report --no-xlsx \
  >/dev/null 2>&1
study=$(echo "$(date +%s.%N) - $start" | bc)
count=$(sqlite3 "$work/study/sweep.db" "SELECT COUNT(*) FROM operation_runs")

# The same cases' operation files, run as processes.
mkdir -p "$work/cases"
for ((k = 1; k <= count; ++k)); do
  sqlite3 "$work/study/sweep.db" "SELECT r.operation FROM operation_cases c JOIN operation_runs r ON r.identity = c.identity WHERE c.number = $k" \
    > "$work/cases/$k.toml"
done
sed -i 's|^load = .*|load = "'"$work"'/year.csv"|' "$work/cases/"*.toml
start=$(date +%s.%N)
seq 1 "$count" | xargs -P "$jobs" -I{} sh -c \
  '"$0" "$1/cases/{}.toml" -o "$2/{}" >/dev/null && rm -rf "$2/{}"' \
  "$build/tssim-operate" "$work" "$shm"
alone=$(echo "$(date +%s.%N) - $start" | bc)
echo "designs: $count, jobs: $jobs"
echo "study:     $study s"
echo "processes: $alone s"
echo "throughput of the study over the processes': $(echo "scale=3; $alone / $study" | bc)"
