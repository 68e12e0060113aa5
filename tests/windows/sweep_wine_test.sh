#!/usr/bin/env bash
# tssim-sweep.exe under wine against the Linux tssim-sweep: a study's
# results.csv byte for byte and sweep.db's rows the same, report.html that
# opens in Chromium, results.xlsx that a spreadsheet reader opens, and a run
# ended as Task Manager ends a program (TerminateProcess) that resumes to
# the same table.
#   tests/windows/sweep_wine_test.sh LINUX_BUILD WINDOWS_BUILD
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
linux="$(cd "$1" && pwd)"
windows="$(cd "$2" && pwd)"
wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver)"
[ -x "$wine" ] || { echo "wine64 is not installed (scripts/setup.sh installs it)"; exit 1; }
scratch="$(mktemp -d)"
export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null || true; rm -rf "$scratch"' EXIT
"$wine" cmd /c exit >/dev/null 2>&1 || true
fail() { echo "FAILED: $*"; exit 1; }
# Windows paths (Z:\...) for the program: a word that starts with / is an
# option there.
w() { "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
sweep_exe="$windows/tssim-sweep.exe"
rows() {
  sqlite3 "$1/sweep.db" "SELECT * FROM cases LEFT JOIN results USING (number) ORDER BY number"
}

# 1. The example study: the same table, the same rows, a report and a
# spreadsheet that open.
"$linux/tssim-sweep" run "$root/examples/studies/pipe-inlet.toml" -o "$scratch/linux" >/dev/null 2>&1
"$wine" "$sweep_exe" run "$(w "$root/examples/studies/pipe-inlet.toml")" -o "$(w "$scratch/windows")" \
  >"$scratch/windows.out" 2>"$scratch/windows.err" || fail "run: $(cat "$scratch/windows.err")"
cmp "$scratch/linux/results.csv" "$scratch/windows/results.csv" || fail "results.csv differs"
[ "$(rows "$scratch/linux")" = "$(rows "$scratch/windows")" ] || fail "sweep.db's rows differ"
[ "$(grep -c "charts: not drawn" "$scratch/windows.err")" = 1 ] ||
  fail "the charts' absence is not told once: $(cat "$scratch/windows.err")"
/usr/bin/python3 "$root/tests/sweep/xlsx_readback.py" "$scratch/windows" >/dev/null ||
  fail "results.xlsx does not read back"
status=0
node "$root/tests/report/report_opens.mjs" "$scratch/windows/report.html" 16 || status=$?
[ "$status" -eq 0 ] || [ "$status" -eq 77 ] || fail "report.html does not open"
# export and best read the Windows directory as they read the Linux one.
"$wine" "$sweep_exe" export "$(w "$scratch/windows")" --no-report >/dev/null 2>&1 || fail "export"
cmp "$scratch/linux/results.csv" "$scratch/windows/results.csv" || fail "export's results.csv"
# (Both CSV tables end their lines with CR LF; the Windows console's text
# mode would double a CR, so both are compared without.)
[ "$("$wine" "$sweep_exe" best "$(w "$scratch/windows")" --csv 2>/dev/null | tr -d '\r')" = \
  "$("$linux/tssim-sweep" best "$scratch/linux" --csv 2>/dev/null | tr -d '\r')" ] ||
  fail "best differs"
echo "ok: tssim-sweep.exe gives the Linux study's table, rows and best designs"

# 2. Ended mid-run as Task Manager ends it, then run again: the table is
# the Linux one's.
study="$scratch/long.toml"
sed -e 's/count = 4 }/count = 80 }/' -e 's/^inlet_size = \[.*\]/inlet_size = { from = 0.1, to = 0.4, count = 100 }/' \
  "$root/examples/studies/pipe-inlet.toml" >"$study"
"$linux/tssim-sweep" run "$study" -o "$scratch/long-linux" --no-report --no-xlsx --no-charts \
  >/dev/null 2>&1
"$wine" "$sweep_exe" run "$(w "$study")" -o "$(w "$scratch/long")" --no-report --no-xlsx --no-charts -j 2 \
  >/dev/null 2>&1 &
runner=$!
# Some seconds of cases: ended within them, once some are committed.
sleep 2
"$wine" taskkill /F /IM tssim-sweep.exe >/dev/null 2>&1 || true
wait "$runner" || true
[ ! -f "$scratch/long/results.csv" ] || fail "the run was not ended before its table"
"$wine" "$sweep_exe" run "$(w "$study")" -o "$(w "$scratch/long")" --no-report --no-xlsx --no-charts \
  >"$scratch/resume.out" 2>"$scratch/resume.err" || fail "resume: $(cat "$scratch/resume.err")"
grep -q "(0 before)" "$scratch/resume.err" && fail "the resumed run found nothing finished"
grep -q " cases run now (" "$scratch/resume.err" || fail "resume: $(cat "$scratch/resume.err")"
cmp "$scratch/long-linux/results.csv" "$scratch/long/results.csv" || fail "the resumed table differs"
echo "ok: ended mid-run and run again ($(grep -o '[0-9]* cases run now ([0-9]* before)' \
  "$scratch/resume.err")), tssim-sweep.exe's table is the Linux one's"
