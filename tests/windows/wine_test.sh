#!/usr/bin/env bash
# The Windows build under wine against the Linux build: the golden cases and
# the case-file table of the end-to-end tests through tssim.exe (standard
# output redirected, ts.out, ondo.out, exit status byte for byte), ts.png
# pixel for pixel, every text in code page 932, tssim-check.exe's JSON, and
# the zip.
#   tests/windows/wine_test.sh LINUX_BUILD WINDOWS_BUILD
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
linux="$(cd "$1" && pwd)"
windows="$(cd "$2" && pwd)"
wine="$(command -v wine64 || true)"
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
[ -x "$wine" ] || { echo "wine64 is not installed (scripts/setup.sh installs it)"; exit 1; }
wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver)"

scratch="$(mktemp -d)"
export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
# One wineserver for the whole step, ended with it.
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null || true; rm -rf "$scratch"' EXIT
"$wine" cmd /c exit >/dev/null 2>&1 || true  # makes the prefix once

fail() { echo "FAILED: $*"; exit 1; }

# The prefix is ready once tssim.exe starts in it: a run without ts.dat ends
# with status 255. A CI run once saw the first program after the prefix was
# made end at once with status 1 and nothing written, and never again; what
# wine says when that happens is shown here.
mkdir -p "$scratch/ready"
ready=""
for attempt in 1 2 3 4 5; do
  rs=0; (cd "$scratch/ready" && "$wine" "$windows/tssim.exe" > stdout 2> stderr) || rs=$?
  if [ "$rs" -eq 255 ]; then ready=yes; break; fi
  echo "wine not ready (attempt $attempt): status $rs, standard error:"; cat "$scratch/ready/stderr"
  sleep 1
done
[ -n "$ready" ] || fail "tssim.exe does not start under wine"

# 1. The end-to-end cases that run the program, with tssim.exe in its place.
TSSIM_WINDOWS_EXE="$windows/tssim.exe" TSSIM_WINE="$wine" "$linux/tests/e2e_test" \
  --gtest_brief=1 \
  --gtest_filter='Golden/GoldenRun.*:Cases/CaseLayout.*:Cases/RefusedCase.*:Examples/*-*DrawingCalls*'

# 2. ts.png of the golden cases and the example, pixel for pixel.
for case in "$root"/tests/golden/*/ "$root/examples/chilled-water/"; do
  [ -f "$case/ts.dat" ] || continue
  name="$(basename "$case")"
  mkdir -p "$scratch/l/$name" "$scratch/w/$name"
  cp "$case/ts.dat" "$scratch/l/$name/"
  cp "$case/ts.dat" "$scratch/w/$name/"
  ls=0; (cd "$scratch/l/$name" && "$linux/tssim" > stdout) || ls=$?
  ws=0; (cd "$scratch/w/$name" && "$wine" "$windows/tssim.exe" > stdout) || ws=$?
  [ "$ls" -eq "$ws" ] || fail "$name: status $ws on Windows, $ls on Linux"
  for f in stdout ts.out ondo.out; do
    [ ! -e "$scratch/l/$name/$f" ] || cmp -s "$scratch/l/$name/$f" "$scratch/w/$name/$f" ||
      fail "$name: $f differs"
  done
  if [ -e "$scratch/l/$name/ts.png" ]; then
    "$linux/tests/compare_outputs" pixels "$scratch/l/$name/ts.png" "$scratch/w/$name/ts.png" ||
      fail "$name: ts.png differs"
  fi
done
echo "ok: ts.png, stdout, ts.out and ondo.out of every golden case and the example"

# 3. Every text in code page 932: iconv on Linux, code page 932 of Windows.
"$linux/tools/cp932_probe" > "$scratch/cp932.linux"
# (text mode ends its lines in CR LF; the hexadecimal is what counts)
"$wine" "$windows/tools/cp932_probe.exe" | tr -d '\r' > "$scratch/cp932.windows"
cmp "$scratch/cp932.linux" "$scratch/cp932.windows" || fail "code page 932 differs"
echo "ok: every text the program writes has the same code page 932 bytes"

# 4. tssim-check.exe --json on the example.
(cd "$scratch/l/chilled-water" && "$linux/tssim-check" --json > check.json)
(cd "$scratch/w/chilled-water" && "$wine" "$windows/tssim-check.exe" --json > check.json)
"$linux/tests/compare_outputs" check-json "$scratch/l/chilled-water/check.json" \
  "$scratch/w/chilled-water/check.json" || fail "tssim-check.exe --json differs"
echo "ok: tssim-check.exe gives the JSON of the Linux build"

# 5. The zip holds the programs, the READMEs, the examples and the notices.
(cd "$windows" && cpack -G ZIP >/dev/null)
zip="$windows/tssim-$(sed -n 's/.*TSSIM_VERSION "\(.*\)"/\1/p' "$windows/include/tssim/version.h")-windows-x86_64.zip"
[ -f "$zip" ] || fail "no $zip"
listing="$(unzip -l "$zip")"
for f in tssim.exe tssim-check.exe tssim-sweep.exe tssim-operate.exe README.md README-windows.md \
  examples/chilled-water/ts.dat examples/studies/pipe-inlet.toml examples/operation/week.toml \
  licences/unifont.txt licences/mingw-w64-common.txt licences/gcc-mingw-w64-base.txt \
  licences/sqlite3.txt licences/libxlsxwriter.txt licences/libz-mingw-w64-dev.txt \
  licences/libtomlplusplus-dev.txt; do
  grep -q "/$f\$" <<<"$listing" || fail "the zip lacks $f"
done
echo "ok: $(basename "$zip")"
