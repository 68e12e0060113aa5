"""Studies from DataFrames and study directories, and operations."""

import os
import signal
import threading
import time

import pandas as pd
import pytest

import tssim

# A thousand cases: the example tank over flows, inlets and diffusivities,
# each as stable as the example.
STUDY = """title = "A thousand cases"
[base]
inlet_shape = 0
nodes = 60
steps = { stability = 0.125 }
initial_temp = 15.0
inlet_temp = 5.0
supply_limit_temp = 10.0
flow_rate = 36.0
tank_volume = 200.0
water_depth = 4.0
inlet_size = 0.2
weir_width = 0.0
diffusivity = 0.36
[vary]
flow_rate = { from = 18.0, to = 72.0, count = 10 }
inlet_size = { from = 0.1, to = 0.4, count = 10 }
diffusivity = { from = 0.1, to = 1.0, count = 10 }
"""

FIELDS = [f[0] for f in tssim.CASE_FIELDS]


@pytest.fixture(scope="module")
def swept(tmp_path_factory, program):
    """The thousand cases as tssim-sweep runs them: its directory and table."""
    d = tmp_path_factory.mktemp("study")
    (d / "study.toml").write_text(STUDY)
    program("tssim-sweep", "run", d / "study.toml", "-o", d / "out", "--no-charts", "--no-xlsx")
    return d / "out", tssim.read_results(d / "out/results.csv")


def test_a_study_from_a_dataframe_is_tssim_sweeps(swept):
    _, expected = swept
    table = expected[FIELDS]
    got = tssim.study(table, jobs=2)
    pd.testing.assert_frame_equal(got, expected, check_exact=True)
    assert len(got) == 1000 and (got["model"] == "conserving").all()


def test_the_columns_and_their_types_are_the_column_tables(swept):
    out, table = swept
    header = (out / "results.csv").read_text().splitlines()[0].split(",")
    assert [c[0] for c in tssim.RESULTS_COLUMNS] == header == list(table.columns)
    kinds = {"integer": "i", "real": "f", "text": "O"}
    for name, _, kind, meaning in tssim.RESULTS_COLUMNS:
        assert meaning, name
        assert table[name].dtype.kind == kinds[kind], (name, table[name].dtype)


def test_a_column_added_to_the_table_comes_with_its_type(tmp_path, root, program, monkeypatch):
    # tssim-sweep built with one column more (TSSIM_TEST_COLUMN), and the
    # package given the table such a build's module gives: the column's type
    # comes from its entry alone.
    out = tmp_path / "out"
    program("tests/tssim-sweep-test-column", "run", root / "tests/study/four_cases.toml", "-o", out,
            "--no-charts", "--no-report", "--no-xlsx")
    added = ("test_column_kW", "kW", "real", "a column only a test build has")
    monkeypatch.setattr(tssim, "RESULTS_COLUMNS", tssim.RESULTS_COLUMNS + [added])
    table = tssim.read_results(out / "results.csv")
    assert list(table.columns)[-1] == "test_column_kW"
    assert table["test_column_kW"].dtype.kind == "f"
    assert list(table["test_column_kW"]) == [0.25, 0.5, 0.75, 1.0]


def test_a_study_runs_on_many_threads_without_the_gil(swept):
    if (os.cpu_count() or 1) < 2:
        pytest.skip("one processor: nothing runs beside anything")
    table = swept[1][FIELDS]
    # While the study runs, this interpreter goes on.
    ticks = 0
    done = threading.Event()

    def tick():
        nonlocal ticks
        while not done.is_set():
            ticks += 1
            time.sleep(0.001)

    ticker = threading.Thread(target=tick)
    ticker.start()
    start = time.perf_counter()
    tssim.study(table, jobs=1)
    one = time.perf_counter() - start
    done.set()
    ticker.join()
    assert ticks > 10
    start = time.perf_counter()
    tssim.study(table, jobs=8)
    eight = time.perf_counter() - start
    assert eight < 0.9 * one, (one, eight)


def test_a_pipe_needs_no_weir_width(swept):
    # As in Case: a pipe has no weir; a weir or slot's width may not be left out.
    _, expected = swept
    table = expected[FIELDS].head(3)
    got = tssim.study(table.drop(columns="weir_width"), jobs=1)
    pd.testing.assert_frame_equal(got, expected.head(3), check_exact=True)
    slot = table.drop(columns="weir_width").assign(inlet_shape=1)
    with pytest.raises(ValueError, match="weir_width is missing"):
        tssim.study(slot)


def test_open_study_reads_a_directory_without_writing(swept):
    out, expected = swept
    before = {p: p.stat().st_mtime_ns for p in out.iterdir()}
    pd.testing.assert_frame_equal(tssim.open_study(out), expected, check_exact=True)
    assert {p: p.stat().st_mtime_ns for p in out.iterdir()} == before


@pytest.mark.parametrize("table,words", [
    (pd.DataFrame([{"nodez": 3}]), "did you mean 'nodes'"),
    (pd.DataFrame([{n: 1 for n in FIELDS}]).drop(columns="steps"), "'steps' is missing"),
    # A hundred nodes in ten steps: the update grows without bound.
    (pd.DataFrame([dict(inlet_shape=0, nodes=100, steps=10, initial_temp=15, inlet_temp=5,
                        supply_limit_temp=10, flow_rate=36, tank_volume=200, water_depth=4,
                        inlet_size=0.2, weir_width=0, diffusivity=0.36)]), "allow_unstable"),
])
def test_a_table_that_cannot_run_is_refused(table, words):
    with pytest.raises(ValueError, match=words):
        tssim.study(table)


def test_a_missing_study_directory_is_refused(tmp_path):
    with pytest.raises(ValueError):
        tssim.open_study(tmp_path / "nothing")


def test_an_operation_is_tssim_operates(tmp_path, root, program):
    week = root / "examples/operation/week.toml"
    program("tssim-operate", week, "-o", tmp_path / "week")
    run = tssim.operate(week)
    series = pd.read_csv(tmp_path / "week/series.csv", float_precision="round_trip")
    pd.testing.assert_frame_equal(run.series, series, check_exact=True, check_dtype=False)
    periods = pd.read_csv(tmp_path / "week/periods.csv", float_precision="round_trip")
    pd.testing.assert_frame_equal(run.periods, periods, check_exact=True, check_dtype=False)
    assert run.profiles.shape == (len(series), 100)
    # What came in less what left and was lost is what the tank holds more.
    assert abs(run.ledger["residual_kWh"]) < 1e-9 * abs(run.ledger["energy_in_kWh"]) + 1e-8
    # The same schedule given as a DataFrame, its times as timestamps.
    schedule = pd.read_csv(root / "examples/operation/week.csv")
    schedule["time_h"] = pd.Timestamp("2027-01-04") + pd.to_timedelta(schedule["time_h"], unit="h")
    again = tssim.operate(week, schedule)
    pd.testing.assert_frame_equal(again.series, run.series, check_exact=True)


def test_zone_aware_times_are_the_hours_that_passed(root):
    week = root / "examples/operation/week.toml"
    # The night the clocks go forward: 00:00+01:00 to 05:00+02:00 is four hours.
    times = pd.date_range("2026-03-29 00:00", periods=3, freq="2h", tz="Europe/Berlin")
    indexed = pd.DataFrame({"flow_rate": [10.0, -10.0, 0.0], "inlet_temp": [5.0, 12.0, 0.0]},
                           index=times)
    assert tssim.operate(week, indexed).series["time_h"].iloc[-1] == 4.0
    # Offsets held as objects, as pandas reads times of two offsets.
    mixed = pd.DataFrame({"time": [pd.Timestamp("2026-03-29T01:00+01:00"),
                                   pd.Timestamp("2026-03-29T03:00+02:00")],
                          "flow_rate": [10.0, 0.0], "inlet_temp": [5.0, 0.0]})
    assert mixed["time"].dtype == object
    assert tssim.operate(week, mixed).series["time_h"].iloc[-1] == 1.0


def test_a_schedule_too_long_to_run_is_refused_with_the_figure(root):
    endless = pd.DataFrame({"time_h": [0.0, 1e300], "flow_rate": [10.0, 0.0],
                            "inlet_temp": [5.0, 0.0]})
    with pytest.raises(ValueError, match=r"would write 6e\+300 samples"):
        tssim.operate(root / "examples/operation/week.toml", endless)


def test_a_schedule_that_goes_back_is_refused_with_its_place(root):
    schedule = pd.DataFrame({"time_h": [0.0, 2.0, 1.0], "flow_rate": [10.0, 0.0, 0.0],
                             "inlet_temp": [5.0, 5.0, 5.0]})
    with pytest.raises(ValueError, match=r"the schedule:4:1: the time goes back"):
        tssim.operate(root / "examples/operation/week.toml", schedule)


def _interrupted_after(seconds, work):
    """Runs `work` with a Ctrl-C (SIGINT) sent to this process after
    `seconds`: the time it took, which must be a KeyboardInterrupt."""
    timer = threading.Timer(seconds, lambda: os.kill(os.getpid(), signal.SIGINT))
    start = time.monotonic()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            work()
    finally:
        timer.cancel()
    return time.monotonic() - start


def test_an_operation_hears_ctrl_c(tmp_path, root):
    # Fifty years of one-minute steps, some 26 million: minutes of work
    # that a Ctrl-C must end (its latency is bench/python_stop_latency.py's).
    op = (root / "examples/operation/week.toml").read_text()
    op = op.replace('file = "week.csv"', 'file = "years.csv"').replace(
        "output_interval = 600", "output_interval = 31536000")
    (tmp_path / "years.toml").write_text(op)
    (tmp_path / "years.csv").write_text("time_h,flow_rate,inlet_temp\n0,0,5\n438000,0,5\n")
    assert _interrupted_after(0.3, lambda: tssim.operate(tmp_path / "years.toml")) < 30


def test_a_study_hears_ctrl_c():
    table = pd.DataFrame([dict(inlet_shape=0, nodes=200, steps=60000, initial_temp=15.0,
                               inlet_temp=5.0, supply_limit_temp=10.0, flow_rate=36.0,
                               tank_volume=200.0, water_depth=4.0, inlet_size=0.2 + i * 1e-3,
                               weir_width=0.0, diffusivity=0.36) for i in range(400)])
    assert _interrupted_after(0.3, lambda: tssim.study(table, jobs=2, allow_unstable=True)) < 30


def test_labels_that_look_like_formulas_come_back_as_given(tmp_path, program):
    labels = ["=1+1", "-2", "@x", "'q", "plain"]
    table = pd.DataFrame([dict(inlet_shape=0, nodes=100, steps=300, initial_temp=15.0,
                               inlet_temp=5.0, supply_limit_temp=10.0, flow_rate=36.0,
                               tank_volume=200.0, water_depth=4.0, inlet_size=0.15 + 0.01 * i,
                               weir_width=0.0, diffusivity=0.01, label=label)
                          for i, label in enumerate(labels)])
    assert list(tssim.study(table)["label"]) == labels
    table.to_csv(tmp_path / "t.csv", index=False)
    program("tssim-sweep", "run", tmp_path / "t.csv", "-o", tmp_path / "o", "--no-charts",
            "--no-xlsx", "--no-report")
    written = (tmp_path / "o/results.csv").read_text(encoding="utf-8")
    assert ",'=1+1" in written and ",'-2" in written and ",''q" in written
    assert list(tssim.read_results(tmp_path / "o/results.csv")["label"]) == labels
    assert list(tssim.open_study(tmp_path / "o")["label"]) == labels


def test_an_operation_study_is_the_sweeps_and_sizes(tmp_path, root, program):
    study = tmp_path / "campus.toml"
    study.write_text(
        f'operation = "{root}/examples/operation/plant.toml"\n[vary]\n'
        'tank_volume = [500.0, 1000.0]\nplant.strategy = ["full_storage", "load_levelling"]\n')
    frame = tssim.study(study, directory=tmp_path / "py", jobs=2)
    program("tssim-sweep", "run", study, "-o", tmp_path / "cli", "--no-report", "--no-xlsx")
    cli = pd.read_csv(tmp_path / "cli" / "results.csv", float_precision="round_trip",
                      dtype={"flags": str, "reason": str, "case_id": str},
                      keep_default_na=False, na_values=[""])
    pd.testing.assert_frame_equal(frame, cli)
    assert list(frame["strategy"]) == ["full_storage", "load_levelling"] * 2
    pd.testing.assert_frame_equal(tssim.open_study(tmp_path / "py"), cli)
    sizing = tssim.size(study, tmp_path / "py", goal="unmet_hours == 0", tolerance=0.05)
    assert list(sizing.columns) == ["strategy", "tank_volume", "lower", "upper", "runs",
                                    "monotone", "note"]
    assert len(sizing) == 2


def test_an_operation_study_that_cannot_run_says_why(tmp_path, root):
    study = tmp_path / "bad.toml"
    study.write_text(f'operation = "{root}/examples/operation/plant.toml"\n[vary]\n'
                     'tank_volum = [500.0]\n')
    for call in (lambda: tssim.study(study, directory=tmp_path / "o"),
                 lambda: tssim.size(study, tmp_path / "o")):
        with pytest.raises(ValueError, match=r"bad.toml:3:14: 'tank_volum' is no value.*"
                                             r"did you mean 'tank_volume'"):
            call()
