"""What the readbacks of results.xlsx share: a study directory's
results.csv and results.xlsx, as a spreadsheet program reads it (openpyxl).
Exit 77 (skipped) without openpyxl.
"""
import csv
import sys

try:
    import openpyxl
except ImportError:
    print("no openpyxl: skipped")
    sys.exit(77)


def read_study(study):
    """results.csv's rows (its header first) and results.xlsx's book."""
    with open(f"{study}/results.csv", newline="", encoding="utf-8") as f:
        table = list(csv.reader(f))
    return table, openpyxl.load_workbook(f"{study}/results.xlsx")
