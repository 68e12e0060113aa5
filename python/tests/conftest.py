"""Where the checkout and its built programs are: the tests compare the
package with tssim-sweep, tssim-check and tssim-operate."""

import os
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("TSSIM_BUILD", ROOT / "build"))


@pytest.fixture(scope="session")
def root() -> Path:
    return ROOT


@pytest.fixture(scope="session")
def program():
    """Runs one of the built programs, its output as text."""

    def call(name, *args, check=True, cwd=None):
        exe = BUILD / name
        if not exe.exists():
            pytest.fail(f"{exe} is not built (TSSIM_BUILD names the build directory)")
        return subprocess.run([str(exe), *map(str, args)], capture_output=True, text=True,
                              check=check, cwd=cwd)

    return call
