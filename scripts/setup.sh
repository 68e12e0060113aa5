#!/usr/bin/env bash
# Installs the Debian packages that building and running every program
# (tssim, tssim-sweep, tssim-check, tssim-operate) needs, when they are
# missing; with --tests also those that only the tests need (GoogleTest,
# Google Benchmark, clang, a Slurm cluster, the Windows cross build and
# wine, Chromium). Safe to run again: it installs nothing that is there.
# With --python the Python package's (also part of --tests).
#   scripts/setup.sh [--tests | --analysis | --python]
set -euo pipefail

packages=(
  cmake make g++ pkg-config libquadmath0
  libpng-dev unifont
  nlohmann-json3-dev libeigen3-dev           # tssim-check
  libtomlplusplus-dev libcli11-dev libsqlite3-dev libplplot-dev plplot-driver-cairo  # tssim-sweep
  libcairo2-dev                              # the PNG charts drawn on an image of its own
  libfontconfig-dev                          # their fonts found once for every chart's process
  zlib1g-dev                                 # report.html's data, the PNG charts
  libxlsxwriter-dev                          # results.xlsx
  libhowardhinnant-date-dev                  # ISO 8601 times of a schedule or a load file
)
# Node.js and npm build the report's page (report/); a machine that has
# them from elsewhere keeps its own.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
if [ "${1:-}" = "--analysis" ]; then
  packages+=(llvm-19)            # llvm-mca for the kernel's bound (README, Speed)
fi
if [ "${1:-}" = "--tests" ] || [ "${1:-}" = "--python" ]; then
  packages+=(
    # pybind11-dev holds the CMake package the module is built with; Debian's
    # python3-pybind11 (its Python-side helpers) is not used.
    python3-dev pybind11-dev python3-venv python3-pip python3-setuptools python3-wheel
    python3-build python3-numpy python3-pandas   # the package, its venv and wheel
    python3-scipy python3-matplotlib python3-pytest  # its examples and tests
  )
fi
if [ "${1:-}" = "--tests" ]; then
  packages+=(
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev   # the clang build, the fuzz target
    tmux                       # the terminal test
    libexpat1-dev              # the chart test reads the SVG
    parallel                   # the GNU parallel recipe and the sweep benchmark
    slurm-wlm munge sqlite3    # the Slurm test starts a cluster of one node
    g++-mingw-w64-x86-64-posix wine64 libz-mingw-w64-dev libstb-dev zip unzip  # Windows
    tcl                        # SQLite's amalgamation, made for the Windows build
    chromium                   # report.html in a real browser (Playwright)
    python3-openpyxl           # results.xlsx read back as a spreadsheet program reads it
    strace                     # tssim-operate killed at each call of its commit
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "need root or sudo to install ${missing[*]}" >&2; exit 1; }
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
if ! "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
  "${as_root[@]}" apt-get update
  "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
