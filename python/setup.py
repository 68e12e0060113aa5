"""Builds tssim._core with the project's own CMake.

The extension is the library and the sweep's and tssim-check's code, built
from the checkout this directory lies in (its parent); the build is kept in
../build/python so that a second install builds only what changed. Set
TSSIM_CMAKE_ARGS for more CMake options, CMAKE_BUILD_PARALLEL_LEVEL for
the jobs.
"""

import os
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        if not (ROOT / "CMakeLists.txt").exists():
            raise RuntimeError(f"{ROOT} is not tssim's checkout: build the package from it")
        build = Path(os.environ.get("TSSIM_PYTHON_BUILD", ROOT / "build" / "python"))
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DTSSIM_PYTHON=ON", "-DTSSIM_TESTS=OFF", "-DTSSIM_BENCH=OFF",
            f"-DPython_EXECUTABLE={sys.executable}",
        ] + shlex.split(os.environ.get("TSSIM_CMAKE_ARGS", ""))
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 1))
        subprocess.run(["cmake", "--build", str(build), "--target", "tssim_python",
                        "-j", jobs], check=True)
        built = next((build / "src" / "python").glob("_core*.so"))
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


# setuptools' own build and egg-info stand in the checkout's build
# directory too: building the package writes nothing into the sources.
STAGING = ROOT / "build" / "python-package"
STAGING.mkdir(parents=True, exist_ok=True)
setup(
    ext_modules=[Extension("tssim._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": str(STAGING)}, "egg_info": {"egg_base": str(STAGING)}},
)
