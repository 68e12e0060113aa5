#!/usr/bin/env bash
# The library's layers point one way: case, model, results and port include
# nothing of the front ends, the plot or the device; the public headers
# include nothing of src/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bad=$(grep -nE '#include "(app|plot|device)/' "$root"/src/{case,model,results,port}/* || true)
bad+=$(grep -nE '#include "(case|model|results|port|app|plot|device)/' "$root"/include/tssim/* || true)
if [ -n "$bad" ]; then
  echo "includes against the layers:"
  echo "$bad"
  exit 1
fi
echo "layers point one way"
