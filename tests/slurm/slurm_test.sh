#!/usr/bin/env bash
# Studies on a real Slurm: starts munged, slurmctld and slurmd of a one-node
# cluster under a scratch directory, submits studies through
# `tssim-sweep slurm --submit`, and ends the daemons by their process ids.
#   tests/slurm/slurm_test.sh BUILD_DIR
# Exits 77 (skipped, with a line saying why) when Slurm is not installed.
set -euo pipefail
build="$(cd "$1" && pwd)"
root="$(cd "$(dirname "$0")/../.." && pwd)"
sweep="$build/tssim-sweep"

for tool in munged slurmctld slurmd sbatch squeue scancel sinfo scontrol; do
  if ! command -v "$tool" >/dev/null && [ ! -x "/usr/sbin/$tool" ]; then
    echo "SKIPPED: $tool is not installed (scripts/setup.sh installs slurm-wlm and munge)"
    exit 77
  fi
done
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: the one-node cluster runs its daemons as root"
  exit 77
fi
export PATH="/usr/sbin:$PATH"

scratch="$(mktemp -d /tmp/tssim-slurm-XXXXXX)"
chmod 755 "$scratch"
pids=()
stop_cluster() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  rm -rf "$scratch"
}
trap stop_cluster EXIT
fail() {
  echo "FAILED: $*"
  for log in "$scratch"/log/*.log; do echo "--- $log"; tail -n 20 "$log"; done
  exit 1
}

# munged with a key and a socket of its own, so that a system munge is left alone.
mkdir -p "$scratch"/{munge,log,state,spool,run}
chmod 700 "$scratch/munge"
dd if=/dev/urandom of="$scratch/munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$scratch/munge/munge.key"
socket="$scratch/munge/munge.socket"
munged --force --socket="$socket" --key-file="$scratch/munge/munge.key" \
  --pid-file="$scratch/run/munged.pid" --log-file="$scratch/log/munged.log" \
  --seed-file="$scratch/munge/munged.seed"
for _ in $(seq 50); do [ -s "$scratch/run/munged.pid" ] && break; sleep 0.1; done
pids+=("$(cat "$scratch/run/munged.pid")")

host="$(hostname -s)"
cpus="$(nproc)"
export SLURM_CONF="$scratch/slurm.conf"
# The controller on ports of its own: a port another program holds (another
# cluster on this machine) ends it at once, and another pair is tried.
for attempt in 1 2 3 4 5; do
port=$((20000 + RANDOM % 20000))
cat > "$SLURM_CONF" <<CONF
ClusterName=tssimtest
SlurmctldHost=$host
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
MpiDefault=none
StateSaveLocation=$scratch/state
SlurmdSpoolDir=$scratch/spool
SlurmctldPidFile=$scratch/run/slurmctld.pid
SlurmdPidFile=$scratch/run/slurmd.pid
SlurmctldLogFile=$scratch/log/slurmctld.log
SlurmdLogFile=$scratch/log/slurmd.log
NodeName=$host CPUs=$cpus State=UNKNOWN
PartitionName=test Nodes=ALL Default=YES MaxTime=INFINITE State=UP
CONF
rm -f "$scratch/run/slurmctld.pid"
slurmctld -i
for _ in $(seq 50); do [ -s "$scratch/run/slurmctld.pid" ] && break; sleep 0.1; done
ctld="$(cat "$scratch/run/slurmctld.pid" 2>/dev/null || true)"
sleep 1
[ -n "$ctld" ] && kill -0 "$ctld" 2>/dev/null && break
[ "$attempt" -lt 5 ] || fail "slurmctld did not stay up: $(tail -n 3 "$scratch/log/slurmctld.log")"
done
pids+=("$ctld")
slurmd
for _ in $(seq 50); do [ -s "$scratch/run/slurmd.pid" ] && break; sleep 0.1; done
pids+=("$(cat "$scratch/run/slurmd.pid")")
for _ in $(seq 100); do
  [ "$(sinfo -h -o %t 2>/dev/null)" = "idle" ] && break
  sleep 0.2
done
[ "$(sinfo -h -o %t)" = "idle" ] || fail "the node did not come up: $(sinfo 2>&1)"
echo "one-node cluster up: $host, $cpus cpus"

# Waits until job $1 has left the queue.
wait_job() {
  for _ in $(seq 600); do
    squeue -h -j "$1" 2>/dev/null | grep -q . || return 0
    sleep 0.5
  done
  fail "job $1 did not end"
}

work="$scratch/work"
mkdir -p "$work"
study() {  # $1 file, $2 the [vary] lines, $3 more [base] lines: the example case varied
  printf '[base]\nfile = "%s"\n%s[vary]\n%s\n' "$root/examples/chilled-water/ts.dat" "${3:-}" "$2" > "$1"
}

# 1. 240 cases as an array of 4 tasks, merged by the dependent job.
study "$work/a.toml" $'inlet_size = { from = 0.15, to = 0.3, count = 24 }\ndiffusivity = { from = 0.3, to = 0.4, count = 10 }'
"$sweep" run "$work/a.toml" -o "$work/one" --no-charts 2>/dev/null
ids=($("$sweep" slurm "$work/a.toml" -o "$work/a" --tasks 4 --cpus 2 --submit --no-charts))
[ "${#ids[@]}" -eq 2 ] || fail "slurm --submit printed ${ids[*]}"
wait_job "${ids[1]}"
cmp "$work/a/results.csv" "$work/one/results.csv" || fail "the merged results differ from one machine's"
echo "ok: 240 cases in 4 tasks, merged by the dependent job, as on one machine"

# 2. One task cancelled while it runs, the study submitted again: the same
#    results, and no case of that shard finished twice.
study "$work/b.toml" $'nodes = { from = 200, to = 290, step = 10 }\ninlet_size = { from = 0.15, to = 0.3, count = 24 }' \
  $'steps = { stability = 0.125 }\n'
"$sweep" run "$work/b.toml" -o "$work/one-b" --no-charts 2>/dev/null
ids=($("$sweep" slurm "$work/b.toml" -o "$work/b" --tasks 4 --cpus 1 --submit --no-charts))
for _ in $(seq 200); do
  [ "$(squeue -h -j "${ids[0]}_1" -o %T 2>/dev/null)" = "RUNNING" ] &&
    grep -q "cases (" "$work/b/slurm/task-1.out" 2>/dev/null && break
  sleep 0.1
done
scancel "${ids[0]}_1"
wait_job "${ids[1]}"
[ -f "$work/b/results.csv" ] || fail "the merge after a cancelled task wrote nothing"
grep -q "cases missing" "$work/b/slurm/merge.out" || fail "the merge did not list the missing cases"
ids=($("$sweep" slurm "$work/b.toml" -o "$work/b" --tasks 4 --cpus 1 --submit --no-charts))
wait_job "${ids[1]}"
cmp "$work/b/results.csv" "$work/one-b/results.csv" || fail "the resumed results differ"
count() { sqlite3 "$1/sweep.db" "$2"; }
shard="$work/b/shards/1"
sessions=$(count "$shard" "SELECT COUNT(*) FROM sessions")
finished=$(count "$shard" "SELECT SUM(finished) FROM sessions")
results=$(count "$shard" "SELECT COUNT(*) FROM results")
cases=$(count "$shard" "SELECT COUNT(*) FROM cases")
[ "$sessions" -ge 2 ] || fail "shard 1 ran in $sessions session(s): the cancel came too late"
[ "$finished" -eq "$results" ] && [ "$results" -eq "$cases" ] ||
  fail "shard 1: $finished finished over $sessions sessions, $results results, $cases cases"
echo "ok: a cancelled task resumed in a second submission; $cases cases finished once each"

# 3. Shards of two different studies are refused.
status=0
"$sweep" merge -o "$work/mixed" "$work/a/shards/0" "$work/b/shards/1" 2>/dev/null || status=$?
[ "$status" -eq 2 ] || fail "merging shards of two studies gave status $status"
echo "ok: shards of two studies are refused"

# 4. A study of a tank in operation (volume, diffuser, strategy of the
#    campus plant) as an array of 3 tasks: the same results as one machine's.
"$sweep" run "$root/examples/studies/campus-plant.toml" -o "$work/one-op" --no-report --no-xlsx \
  >/dev/null 2>&1
ids=($("$sweep" slurm "$root/examples/studies/campus-plant.toml" -o "$work/op" --tasks 3 --cpus 2 \
  --submit --no-charts))
[ "${#ids[@]}" -eq 2 ] || fail "slurm --submit of an operation study printed ${ids[*]}"
wait_job "${ids[1]}"
cmp "$work/op/results.csv" "$work/one-op/results.csv" ||
  fail "the merged results of an operation study differ from one machine's"
echo "ok: an operation study in 3 tasks, merged by the dependent job, as on one machine"
