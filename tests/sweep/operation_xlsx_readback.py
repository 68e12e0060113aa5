"""results.xlsx of an operation study as a spreadsheet program reads it
(openpyxl), against results.csv: the header, the units under it, every
number a number equal to the table's (to
the 16 digits a spreadsheet keeps), every text as written, empty where
the table is empty; the study sheet names what was varied and what was
held fixed.

    /usr/bin/python3 operation_xlsx_readback.py STUDY_DIR
Exit 77 (skipped) without openpyxl.
"""
import math
import sys

from xlsx_study import read_study

table, book = read_study(sys.argv[1])
cells = list(book["results"].iter_rows(values_only=True))
header = table[0]
assert list(cells[0]) == header, (cells[0], header)
assert cells[1][header.index("tank_volume")] == "m³"
assert cells[1][header.index("unmet_kWh")] == "kWh"
assert len(cells) == len(table) + 1, (len(cells), len(table))
TEXT = {"strategy", "flags", "reason", "case_id"}
for want, got in zip(table[1:], cells[2:]):
    for name, text, value in zip(header, want, got):
        if text == "":
            assert value is None, (name, value)
        elif name in TEXT:
            assert value == text, (name, text, value)
        else:
            # The spreadsheet keeps 16 significant digits, the table 17.
            assert math.isclose(float(text), value, rel_tol=1e-15), (name, text, value)
about = {r[0]: r[1] for r in book["study"].iter_rows(values_only=True) if r[0]}
assert about["tank.tank_volume"].startswith("500.0, 1000.0"), about
assert about["tank.tank_volume"].endswith(" m³"), about
# Every value held fixed with its unit, a word as it is.
for name, text in [("tank.water_depth", "12.0 m"), ("tank.diffusivity", "0.0005 m²/h"),
                   ("tank.loss_coefficient", "0.4 W/(m²·K)"), ("tank.nodes", "100"),
                   ("plant.supply_limit_temp", "8.0 °C"), ("plant.max_flow_rate", "300.0 m³/h"),
                   ("plant.initial", "charged"), ("plant.demand_interval_min", "15 min"),
                   ("plant.step", "60 s"), ("plant.chiller.capacity_kW", "1000.0 kW"),
                   ("plant.chiller.charged_margin_K", "1.0 K"), ("plant.chiller.cop", "5.0"),
                   ("port.top.inlet_size", "0.6 m")]:
    assert about.get(name) == text, (name, about.get(name))
print(f"results.xlsx: {len(table) - 1} rows equal to results.csv's")
