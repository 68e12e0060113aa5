"""Cases, runs and checks: the package's figures are the programs' own."""

import json
import os
import warnings

import numpy as np
import pandas as pd
import pytest

import tssim

EXAMPLE = dict(inlet_shape=0, nodes=100, steps=10000, initial_temp=15.0, inlet_temp=5.0,
               supply_limit_temp=10.0, flow_rate=36.0, tank_volume=200.0, water_depth=4.0,
               inlet_size=0.2, weir_width=0.0, diffusivity=0.36)

# The example and cases around it: a weir, a coarse grid, a run whose
# outflow never reaches the limit within one turnover (the seed's no_limit).
CASES = [
    EXAMPLE,
    dict(EXAMPLE, inlet_shape=1, inlet_size=0.1, weir_width=2.0),
    dict(EXAMPLE, nodes=40, steps=3000, flow_rate=18.0),
    dict(EXAMPLE, flow_rate=72.0, steps=20000, inlet_size=0.3),
    dict(EXAMPLE, supply_limit_temp=5.5, diffusivity=0.05),
]


def test_a_case_reads_as_its_file_does(root):
    from_file = tssim.read_case(root / "examples/chilled-water/ts.dat")
    assert from_file == tssim.Case(**EXAMPLE)
    assert from_file.text == "0 100 10000 15 5 10 36 200 4 0.2 0 0.36\n"
    assert from_file.inlet_size == 0.2  # the float's shortest decimal
    assert from_file.replace(nodes=50).nodes == 50


@pytest.mark.parametrize("model", ["conserving", "seed"])
def test_figures_are_the_sweeps_to_the_last_digit(tmp_path, program, model):
    table = pd.DataFrame(CASES)
    table.to_csv(tmp_path / "table.csv", index=False)
    program("tssim-sweep", "run", tmp_path / "table.csv", "-o", tmp_path / "out", "--model", model,
            "--no-charts", "--no-report", "--no-xlsx")
    rows = tssim.read_results(tmp_path / "out/results.csv")
    for i, values in enumerate(CASES):
        result = tssim.run(tssim.Case(**values), model=model)
        expected = rows.iloc[i].to_dict()
        got = {k: v for k, v in result.row.items()}
        for column, want in expected.items():
            have = got[column]
            if column == "case":
                continue
            if isinstance(want, float) and np.isnan(want):
                assert have is None, column
            else:
                assert have == want, (i, column)
        assert result.etas == expected["Etas"] or result.etas is None


def test_check_is_tssim_checks_json(root, program):
    out = program("tssim-check", "--json", "-j", "2", root / "examples/chilled-water/ts.dat")
    report = tssim.check(root / "examples/chilled-water/ts.dat", jobs=2)
    assert report == json.loads(out.stdout)
    assert report["leading_model"] == "conserving"


def test_a_run_gives_its_curve_and_profiles_as_views():
    case = tssim.Case(**EXAMPLE)
    r = tssim.run(case)
    assert r.flags == [] and r.model == "conserving"
    # Every step of the turnover and on until the limit is kept.
    assert len(r.outlet_time) >= case.steps
    assert np.all(np.diff(r.outlet_time) > 0)
    assert r.outlet.columns.tolist() == ["time", "theta"]
    assert r.profiles.shape == (6, case.nodes + 1)
    assert r.profiles.base is not None and not r.profiles.flags.writeable
    assert r.heights[0] == 1.0 and r.heights[-1] == 0.0
    # The conserving model keeps its heat: held + outflow is what came in.
    ledger = r.ledger
    assert abs(ledger["held"] + ledger["outflow"] - ledger["inflow"]) < 1e-12
    seed = tssim.run(case, model="seed").ledger
    assert seed["sum"] == pytest.approx(sum(v for k, v in seed.items() if k != "sum"), abs=1e-12)


@pytest.mark.parametrize("changes,model,key", [
    (dict(flow_rate=0.0), "conserving", "zero_flow_rate"),
    (dict(nodes=1001), "conserving", "too_many_nodes"),
    # The seed's model alone refuses a zone under two cells.
    (dict(nodes=5, steps=100), "seed", "zone_too_small"),
    (dict(inlet_temp=15.0), "conserving", "equal_temperatures"),
])
def test_refusals_are_errors_with_the_reason(changes, model, key):
    with pytest.raises(tssim.RefusedError) as e:
        tssim.run(tssim.Case(**dict(EXAMPLE, **changes)), model=model)
    assert e.value.key == key and e.value.status == 1 and isinstance(e.value, ValueError)
    # Said in English beside the program's own words.
    assert str(e.value).startswith(f"{key}: ") and e.value.message in str(e.value)
    assert str(e.value).isascii() is False and any(c.isascii() and c.isalpha() for c in str(e.value)[len(key):])


def test_the_conserving_model_mixes_a_zone_under_two_cells():
    result = tssim.run(tssim.Case(**dict(EXAMPLE, nodes=5, steps=100)))
    assert result.etas > 0 and abs(result.heat_residual) < 1e-12


@pytest.mark.parametrize("values,error,words", [
    (dict(EXAMPLE, nodez=3), TypeError, "did you mean 'nodes'"),
    ({k: v for k, v in EXAMPLE.items() if k != "steps"}, TypeError, "needs steps"),
    (dict(EXAMPLE, nodes=10.5), ValueError, "whole number"),
    (dict(EXAMPLE, flow_rate="36"), TypeError, "takes a number"),
    (dict(EXAMPLE, diffusivity=float("nan")), ValueError, "finite"),
])
def test_a_case_not_made_of_its_values_is_refused(values, error, words):
    with pytest.raises(error, match=words):
        tssim.Case(**values)


def test_a_file_read_otherwise_than_written_warns(tmp_path):
    (tmp_path / "ts.dat").write_text("0 100 10000 15 5 10 36 200 4 0.2 0 0.36 m2/h\n")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        case = tssim.read_case(tmp_path / "ts.dat")
    assert case.flow_rate == 36.0
    assert [issubclass(w.category, tssim.ReadingNoteWarning) and "m2/h" in str(w.message)
            for w in caught] == [True]
    assert "reading" in tssim.run(case).flags


@pytest.mark.parametrize("call", [
    lambda p: tssim.read_case(p), lambda p: tssim.run(p), lambda p: tssim.check(p),
    lambda p: tssim.read_results(p), lambda p: tssim.open_study(p), lambda p: tssim.operate(p),
])
def test_a_path_is_text_bytes_or_pathlike_never_a_descriptor(tmp_path, call):
    with open(tmp_path / "mine.txt", "w") as mine:
        for wrong in (mine.fileno(), 3.0, None, True):
            with pytest.raises(TypeError, match="path"):
                call(wrong)
        mine.write("still open")  # the caller's file was neither read nor closed
    assert (tmp_path / "mine.txt").read_text() == "still open"


def test_a_case_file_path_may_be_bytes(root):
    path = root / "examples/chilled-water/ts.dat"
    assert tssim.read_case(os.fsencode(path)) == tssim.read_case(path) == tssim.read_case(str(path))


@pytest.mark.parametrize("changes,key", [
    (dict(nodes=-1), "too_few_nodes"),
    (dict(steps=2), "too_few_steps"),
    (dict(nodes=1001), "too_many_nodes"),
    (dict(flow_rate=0.0), "zero_flow_rate"),
])
def test_a_case_run_would_refuse_is_refused_when_made(changes, key):
    # (A zone under two cells is not: run's default model mixes it.)
    with pytest.raises(tssim.RefusedError) as e:
        tssim.Case(**dict(EXAMPLE, **changes))
    assert e.value.key == key
    with pytest.raises(tssim.RefusedError):
        tssim.Case(**EXAMPLE).replace(**changes)


def test_a_zone_under_two_cells_is_made_and_refused_by_the_seeds_run_alone():
    case = tssim.Case(**dict(EXAMPLE, nodes=5, steps=100))
    tssim.run(case)  # the conserving model runs it
    with pytest.raises(tssim.RefusedError) as e:
        tssim.run(case, model="seed")
    assert e.value.key == "zone_too_small"
