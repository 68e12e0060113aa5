"""The examples in examples/python run as a user runs them."""

import importlib.util
import re
import subprocess
import sys

import pytest


@pytest.mark.parametrize("demand", ["100", "2500", "100000"])
def test_sizing_finds_the_smallest_tank_for_the_demand(root, demand):
    # Over the range its help gives, the ends among them.
    script = root / "examples/python/size_tank.py"
    out = subprocess.run([sys.executable, script, demand], capture_output=True, text=True,
                         check=True).stdout
    volume = int(re.search(r"a tank of (\d+) m3", out).group(1))
    found = importlib.util.spec_from_file_location("size_tank", script)
    size_tank = importlib.util.module_from_spec(found)
    found.loader.exec_module(size_tank)
    need = float(demand)
    assert size_tank.usable_energy(volume) >= need > size_tank.usable_energy(volume - 1)


def test_sizing_says_where_no_tank_meets_the_demand(root):
    run = subprocess.run([sys.executable, root / "examples/python/size_tank.py", "500000"],
                         capture_output=True, text=True)
    assert run.returncode == 1
    assert run.stderr.startswith("no tank up to 20000 m3 gives 500000 kWh before the limit"), \
        run.stderr
    assert "Traceback" not in run.stderr


def test_a_study_is_drawn(tmp_path, root):
    png = tmp_path / "study.png"
    subprocess.run([sys.executable, root / "examples/python/plot_study.py", png], check=True,
                   capture_output=True)
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
