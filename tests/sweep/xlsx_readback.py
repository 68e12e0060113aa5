"""results.xlsx as a spreadsheet program reads it (openpyxl), against
results.csv: the header, the units under it, every number a number equal to
the table's, every text as written, empty where the table is empty, the
header frozen and filtered, and a sheet that says what the study holds fixed
and varies (each value with its unit) and what the figures mean.
A label results.csv neutralised (a ' before a formula's first character) is
the label itself in the book; one longer than a cell holds (32 767
characters, UTF-16 units as a spreadsheet counts) is cut there and marked.

    /usr/bin/python3 xlsx_readback.py STUDY_DIR
Exit 77 (skipped) without openpyxl.
"""
import sys

from xlsx_study import read_study

TEXT = {"reason", "model", "stability", "flags", "label", "case_id"}


def units(text):
    return len(text.encode("utf-16-le")) // 2


def as_written(name, text):
    if name == "label" and len(text) >= 2 and text[0] == "'" and text[1] in "=+-@\t\r'":
        return text[1:]
    return text


cut = 0

table, book = read_study(sys.argv[1])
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
study_rows = list(book["study"].iter_rows(values_only=True))
about = [r[0] for r in study_rows]
assert "Etas" in about and "flag no_limit" in about, about
# Every value held fixed, with its unit; the varied ones as results.csv
# writes them (one format for all).
said = {r[0]: r[1] for r in study_rows if r[0]}
units = dict(zip(header, cells[1]))
for name in header[1:13]:
    values = [row[header.index(name)] for row in table[1:]]
    distinct = list(dict.fromkeys(values))
    if f"varied: {name}" in said:
        told = said[f"varied: {name}"]
        if not told.startswith("each case its own") and len(distinct) <= 20:
            shown = told.removesuffix(" " + units[name]).split(", ")
            assert shown == distinct, (name, shown, distinct)
        continue
    assert len(distinct) == 1, (name, distinct)
    fixed = said[f"fixed: {name}"]
    assert fixed.split(" ")[0] == distinct[0], (name, fixed, distinct)
    if units[name] != "-":
        assert f" {units[name]}" in fixed, (name, fixed)
print(f"results.xlsx: {len(table) - 1} rows equal to results.csv's ({cut} texts cut)")
