"""The examples in examples/python run as a user runs them."""

import importlib.util
import re
import subprocess
import sys


def test_sizing_finds_the_smallest_tank_for_the_demand(root):
    script = root / "examples/python/size_tank.py"
    out = subprocess.run([sys.executable, script, "2500"], capture_output=True, text=True,
                         check=True).stdout
    volume = int(re.search(r"a tank of (\d+) m3", out).group(1))
    found = importlib.util.spec_from_file_location("size_tank", script)
    size_tank = importlib.util.module_from_spec(found)
    found.loader.exec_module(size_tank)
    assert size_tank.usable_energy(volume) >= 2500 > size_tank.usable_energy(volume - 1)


def test_a_study_is_drawn(tmp_path, root):
    png = tmp_path / "study.png"
    subprocess.run([sys.executable, root / "examples/python/plot_study.py", png], check=True,
                   capture_output=True)
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
