#!/usr/bin/env python3
"""The seed's update loop against its instruction-level bound: the
measured time a node (bench/update_kernel_bench, turned into cycles at the
clock /proc/cpuinfo gives, as this machine counts no cycles of its own for
perf) beside llvm-mca's throughput of the kernel's innermost loop as the
compiler built it (the longest backward branch of the kernel's function),
for the processor llvm-mca takes this one for.

    bench/loop_bound.py [BUILD_DIR] [KERNEL] [NODES]   (avx2, 1000)
"""
import json
import re
import subprocess
import sys

build = sys.argv[1] if len(sys.argv) > 1 else "build"
kernel = sys.argv[2] if len(sys.argv) > 2 else "avx2"
nodes = sys.argv[3] if len(sys.argv) > 3 else "1000"
bench = f"{build}/bench/update_kernel_bench"
# Nodes a trip of the inner loop updates: pairs of vectors.
per_trip = {"sse2": 4, "avx2": 8, "avx512": 16}[kernel]

out = subprocess.run([bench, f"--benchmark_filter=^{kernel}/{nodes}$", "--benchmark_format=json",
                      "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"],
                     capture_output=True, text=True, check=True).stdout
runs = json.loads(out)["benchmarks"]
ns = 1e9 * min(b["ns_per_node"] for b in runs if b.get("aggregate_name") in ("median", "mean"))
mhz = max(float(m) for m in re.findall(r"cpu MHz\s*:\s*([\d.]+)", open("/proc/cpuinfo").read()))
measured = ns * 1e-9 * mhz * 1e6

# The benchmark's code, disassembled; the update's loop is the innermost
# backward branch over the most vector instructions of the kernel's width
# (and none wider): the kernels are instances of one template, built once
# for each width.
dump = subprocess.run(["objdump", "-d", "--no-show-raw-insn", "-M", "att", bench],
                      capture_output=True, text=True, check=True).stdout
lines = []
for line in dump.splitlines():
    m = re.match(r"\s*([0-9a-f]+):\s+(.*)", line)
    if m:
        lines.append((int(m.group(1), 16), m.group(2).split("#")[0].strip()))
width = {"sse2": "%xmm", "avx2": "%ymm", "avx512": "%zmm"}[kernel]
wider = {"sse2": ("%ymm", "%zmm"), "avx2": ("%zmm",), "avx512": ()}[kernel]
backward = []
for i, (at, text) in enumerate(lines):
    m = re.match(r"j(?!mp)\w+\s+([0-9a-f]+)", text)
    if m and int(m.group(1), 16) < at:
        target = int(m.group(1), 16)
        first = i
        while first > 0 and lines[first][0] > target and i - first < 400:
            first -= 1
        if lines[first][0] == target:
            backward.append((first, i))
loops = []
for first, last in backward:
    inner = not any(first <= f and l < last for f, l in backward if (f, l) != (first, last))
    texts = [t for _, t in lines[first:last]]
    if inner and not any(w in t for t in texts for w in wider):
        loops.append((sum(width in t for t in texts), first, last))
_, first, last = max(loops)
# The loop's instructions, its branches left out (llvm-mca follows no
# control flow: it takes the body as one block run again and again).
body = [re.sub(r"<[^>]*>", "", t) for _, t in lines[first:last] if not t.startswith("j")]
mca = subprocess.run(["llvm-mca", "-mcpu=native", "-iterations=200"], input="\n".join(body),
                     capture_output=True, text=True).stdout
trip = float(re.search(r"Block RThroughput:\s*([\d.]+)", mca).group(1))
bound = trip / per_trip
print(f"{kernel}, N = {nodes}: measured {ns:.3f} ns a node = {measured:.2f} cycles at {mhz:.0f} MHz;"
      f" llvm-mca: {trip:.1f} cycles a trip of {len(body)} instructions, {bound:.2f} cycles a node;"
      f" measured / bound {measured / bound:.2f} (target 1.10 or less)")
