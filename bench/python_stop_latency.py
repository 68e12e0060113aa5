#!/usr/bin/env python3
"""How soon the Python package's long calls end after a Ctrl-C: the time
from SIGINT to the KeyboardInterrupt in the caller, for operate() (fifty
years of one-minute steps) and study() (400 slow cases on two threads),
over several rounds each. Run with the package importable (an installed
venv, or PYTHONPATH at a directory holding tssim with its _core):

    bench/python_stop_latency.py [ROUNDS]   (10)
"""
import os
import signal
import statistics
import sys
import tempfile
import threading
import time
from pathlib import Path

import pandas as pd

import tssim

ROOT = Path(__file__).resolve().parents[1]
rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 10


def latency(work, after=0.3):
    sent = []

    def interrupt():
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)

    timer = threading.Timer(after, interrupt)
    timer.start()
    try:
        work()
    except KeyboardInterrupt:
        return time.monotonic() - sent[0]
    finally:
        timer.cancel()
    raise SystemExit("the work ended before the Ctrl-C: make it longer")


with tempfile.TemporaryDirectory() as d:
    op = (ROOT / "examples/operation/week.toml").read_text()
    op = op.replace('file = "week.csv"', 'file = "years.csv"').replace(
        "output_interval = 600", "output_interval = 31536000")
    Path(d, "years.toml").write_text(op)
    Path(d, "years.csv").write_text("time_h,flow_rate,inlet_temp\n0,0,5\n438000,0,5\n")
    table = pd.DataFrame([dict(inlet_shape=0, nodes=200, steps=60000, initial_temp=15.0,
                               inlet_temp=5.0, supply_limit_temp=10.0, flow_rate=36.0,
                               tank_volume=200.0, water_depth=4.0, inlet_size=0.2 + i * 1e-3,
                               weir_width=0.0, diffusivity=0.36) for i in range(400)])
    for name, work in [("operate", lambda: tssim.operate(Path(d, "years.toml"))),
                       ("study", lambda: tssim.study(table, jobs=2, allow_unstable=True))]:
        times = [latency(work) for _ in range(rounds)]
        print(f"{name}: Ctrl-C to KeyboardInterrupt median {statistics.median(times) * 1e3:.0f} ms, "
              f"worst {max(times) * 1e3:.0f} ms over {rounds} rounds")
