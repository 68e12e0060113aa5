#!/usr/bin/env bash
# The Python package as a user gets it: installed from the checkout into a
# venv made from Debian's python3, its wheel built and installed into
# another, then its tests (which compare it with the programs of BUILD).
#   tests/python/run.sh BUILD
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "$1" && pwd)"
python=/usr/bin/python3
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# The README's command. Nothing comes from an index: numpy and pandas are
# Debian's, seen through --system-site-packages.
"$python" -m venv --system-site-packages "$scratch/venv"
"$scratch/venv/bin/python" -m pip install --quiet --no-index --no-build-isolation "$root/python"

# The module links no drawing or spreadsheet library: a study's rows need
# none.
module=$(ls "$scratch"/venv/lib/python3*/site-packages/tssim/_core*.so)
if ldd "$module" | grep -E 'plplot|cairo|xlsxwriter'; then
  echo "$module links a drawing or spreadsheet library" >&2
  exit 1
fi

# The wheel, into a fresh venv, and the one line of the README.
"$python" -m build --wheel --no-isolation --outdir "$scratch/dist" "$root/python" >/dev/null
"$python" -m venv --system-site-packages "$scratch/wheel"
"$scratch/wheel/bin/python" -m pip install --quiet --no-index "$scratch/dist"/tssim-*.whl
(cd "$root" && "$scratch/wheel/bin/python" -c \
  "import tssim; print(tssim.run(tssim.read_case('examples/chilled-water/ts.dat')).etas)")

# The tests import the installed package, not the checkout's sources.
cd "$scratch"
TSSIM_BUILD="$build" "$scratch/venv/bin/python" -m pytest -q -p no:cacheprovider "$root/python/tests"
