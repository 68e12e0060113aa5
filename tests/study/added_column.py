"""A column added to the column table in a test build (TSSIM_TEST_COLUMN:
test_column_kW, the case number over four, in kW) and nothing else: it
stands in results.csv, the spreadsheet's header and units, its glossary and
the report's data, each at the end.
    added_column.py TSSIM_SWEEP STUDY.toml SCRATCH"""

import base64
import csv
import gzip
import json
import re
import shutil
import subprocess
import sys
import zipfile

sweep, study, scratch = sys.argv[1:4]
shutil.rmtree(scratch, ignore_errors=True)
subprocess.run([sweep, "run", study, "-o", scratch, "--no-charts", "-j", "2"], check=True,
               stdout=subprocess.DEVNULL)

with open(f"{scratch}/results.csv", newline="", encoding="utf-8") as f:
    rows = list(csv.reader(f))
assert rows[0][-1] == "test_column_kW", rows[0]
assert [r[-1] for r in rows[1:]] == [str(n / 4).rstrip("0").rstrip(".") for n in range(1, 5)], rows

with zipfile.ZipFile(f"{scratch}/results.xlsx") as book:
    sheets = " ".join(book.read(n).decode("utf-8") for n in book.namelist()
                      if n.startswith("xl/worksheets/") or n == "xl/sharedStrings.xml")
for text in ("test_column_kW", ">kW<", "a column only a test build has"):
    assert text in sheets, f"{text} not in results.xlsx"

with open(f"{scratch}/report.html", encoding="utf-8") as f:
    page = f.read()
data = json.loads(gzip.decompress(base64.b64decode(
    re.search(r'<script id="tssim-data"[^>]*>([^<]*)</script>', page).group(1))))
assert data["columns"][-1] == "test_column_kW", data["columns"]
assert data["columnMeanings"]["test_column_kW"] == "a column only a test build has"
assert sorted(float(r[-1]) * 4 for r in data["rows"]) == [1, 2, 3, 4], data["rows"]
print("test_column_kW in results.csv, results.xlsx and the report's data")
