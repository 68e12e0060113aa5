"""A tank in its plant from Python: the same files' figures as
tssim-operate's, to the digit, whether the plant comes from its file or
as tables and a DataFrame."""

import json
import types

import numpy as np
import pandas as pd
import pytest

import tssim


def _missing_as_none(frame: pd.DataFrame) -> pd.DataFrame:
    return frame.astype(object).where(frame.notna(), None)


def _same(ours: pd.DataFrame, written: pd.DataFrame) -> None:
    pd.testing.assert_frame_equal(_missing_as_none(ours), _missing_as_none(written),
                                  check_exact=True, check_dtype=False)


@pytest.fixture(scope="module")
def week(tmp_path_factory, root, program):
    out = tmp_path_factory.mktemp("plant") / "week"
    program("tssim-operate", root / "examples/operation/plant.toml", "-o", out)
    return out


def test_a_plant_is_tssim_operates(week, root):
    run = tssim.operate(root / "examples/operation/plant.toml")
    assert isinstance(run, tssim.PlantResult) and run.store == "chilled"
    read = lambda name: pd.read_csv(week / name, float_precision="round_trip")
    _same(run.series, read("series.csv"))
    _same(run.days, read("days.csv"))
    _same(run.months, read("months.csv"))
    _same(run.periods, read("periods.csv"))  # the heat gained positive in both
    summary = json.loads((week / "summary.json").read_text())
    assert list(run.summary.columns) == [k for k in summary if k != "store"]
    for key in run.summary.columns:
        assert run.summary[key].iloc[0] == summary[key], key
    assert run.profiles.shape == (len(run.series), 100)


def _tables(root):
    tank = {"tank_volume": 2000.0, "water_depth": 12.0, "nodes": 100, "diffusivity": 0.0005,
            "loss_coefficient": 0.4, "bottom_loss_coefficient": 0.0, "ambient_temp": 20.0,
            "top_port": {"inlet_shape": "pipe", "inlet_size": 0.6},
            "bottom_port": {"inlet_shape": "weir", "inlet_size": 0.3, "weir_width": 6.0}}
    plant = {"strategy": "full_storage", "supply_limit_temp": 8.0, "design_return_temp_C": 13.0,
             "max_flow_rate": 300.0, "initial": "charged", "demand_interval_min": 15,
             "step": 60, "output_interval": 600, "profile_interval": 3600,
             "chiller": {"capacity_kW": 1000.0, "supply_temp_C": 5.5, "cop": 5.0,
                         "charging_windows": ["22:00-07:00"], "charged_margin_K": 1.0},
             "tariff": {"energy_price": [{"windows": ["Mon-Fri 08:00-20:00"], "per_kWh": 0.21},
                                         {"per_kWh": 0.09}],
                        "demand_charge_per_kW": 14.0}}
    load = pd.read_csv(root / "examples/operation/campus-week.csv")
    load["time"] = pd.to_datetime(load["time"])
    return tank, plant, load


def test_a_plant_given_as_tables_and_a_load_is_the_files(root):
    from_file = tssim.operate(root / "examples/operation/plant.toml")
    tank, plant, load = _tables(root)
    run = tssim.operate(tank, load=load, plant=plant)
    _same(run.summary, from_file.summary)
    _same(run.days, from_file.days)
    # The tank as an object, its ports as objects too.
    obj = types.SimpleNamespace(**{k: v for k, v in tank.items() if not k.endswith("_port")})
    obj.top_port = types.SimpleNamespace(**tank["top_port"])
    obj.bottom_port = types.SimpleNamespace(**tank["bottom_port"])
    again = tssim.operate(obj, load=load, plant=plant)
    _same(again.summary, from_file.summary)
    # And the file's tank with another strategy.
    other = tssim.operate(root / "examples/operation/plant.toml", load=load,
                          plant={**plant, "strategy": "chiller_priority"})
    assert other.summary["charged_kWh"].iloc[0] != from_file.summary["charged_kWh"].iloc[0]
    assert np.isclose(other.summary["load_kWh"].iloc[0], from_file.summary["load_kWh"].iloc[0])


def test_a_plant_it_cannot_run_is_a_value_error_saying_why(root):
    tank, plant, load = _tables(root)
    with pytest.raises(ValueError, match="strategy is full_storage"):
        tssim.operate(tank, load=load, plant={**plant, "strategy": "cheapest"})
    with pytest.raises(ValueError, match="load_kW"):
        tssim.operate(tank, load=load.drop(columns=["load_kW"]), plant=plant)
