"""results.xlsx as a spreadsheet program reads it (openpyxl), against
results.csv: the header, the units under it, every number a number equal to
the table's, every text as written, empty where the table is empty, the
header frozen and filtered, and a sheet that says what the figures mean.
A label results.csv neutralised (a ' before a formula's first character) is
the label itself in the book; one longer than a cell holds (32 767
characters, UTF-16 units as a spreadsheet counts) is cut there and marked.

    /usr/bin/python3 xlsx_readback.py STUDY_DIR
Exit 77 (skipped) without openpyxl.
"""
import csv
import sys

try:
    import openpyxl
except ImportError:
    print("no openpyxl: skipped")
    sys.exit(77)

TEXT = {"reason", "model", "stability", "flags", "label", "case_id"}


def units(text):
    return len(text.encode("utf-16-le")) // 2


def as_written(name, text):
    if name == "label" and len(text) >= 2 and text[0] == "'" and text[1] in "=+-@\t\r'":
        return text[1:]
    return text


cut = 0

study = sys.argv[1]
with open(f"{study}/results.csv", newline="", encoding="utf-8") as f:
    table = list(csv.reader(f))
book = openpyxl.load_workbook(f"{study}/results.xlsx")
sheet = book["results"]
cells = list(sheet.iter_rows(values_only=True))
header = table[0]
assert list(cells[0]) == header, (cells[0], header)
assert cells[1][header.index("flow_rate")] == "m³/h"
assert cells[1][header.index("usable_energy_kWh")] == "kWh"
assert len(cells) == len(table) + 1, (len(cells), len(table))
for want, got in zip(table[1:], cells[2:]):
    for name, text, value in zip(header, want, got):
        if text == "":
            assert value is None, (name, value)
        elif name in TEXT and units(as_written(name, text)) > 32767:
            mark = value.rindex(" [cut here: ")
            assert units(value) <= 32767 and as_written(name, text).startswith(value[:mark])
            assert value.endswith(" characters in all, results.csv holds the whole]"), value[-80:]
            cut += 1
        elif name in TEXT:
            assert value == as_written(name, text), (name, text, value)
        else:
            assert isinstance(value, (int, float)) and not isinstance(value, bool), (name, value)
            assert float(text) == value, (name, text, value)
assert sheet.freeze_panes == "B3"
assert sheet.auto_filter.ref.startswith("A2:")
about = [r[0] for r in book["study"].iter_rows(values_only=True)]
assert "Etas" in about and "flag no_limit" in about, about
print(f"results.xlsx: {len(table) - 1} rows equal to results.csv's ({cut} texts cut)")
