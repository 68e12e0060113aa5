"""tssim: a temperature-stratified water storage tank.

A case is the twelve values of a case file; a run gives its figures (Qs,
Etas, Eta1, the usable energy in kWh...), its outlet curve and profiles as
numpy arrays, its checks and flags; a study runs a table of cases on every
core into a DataFrame with the columns of results.csv; an operation runs a
schedule of charges, discharges and standing. Every figure comes from the
same code as the command-line programs' and has their digits.

    >>> import tssim
    >>> r = tssim.run(tssim.read_case("examples/chilled-water/ts.dat"))
    >>> r.etas, r.usable_energy_kWh
"""

from __future__ import annotations

import contextlib
import datetime
import difflib
import io
import json
import os
import tempfile
import warnings
from typing import Any, Dict, List, Optional, Tuple

import numpy as np
import pandas as pd

from . import _core

__version__ = _core.version

__all__ = [
    "Case", "Result", "OperationResult", "PlantResult", "RefusedError", "ReadingNoteWarning",
    "read_case", "run", "check", "read_results", "study", "open_study", "operate", "size",
    "CASE_FIELDS", "FLAGS", "RESULTS_COLUMNS",
]

# The twelve fields of a case file, in its order: (name, unit, meaning, integer).
CASE_FIELDS = [tuple(f) for f in _core.case_fields()]
_NAMES = [f[0] for f in CASE_FIELDS]
_INTEGER = {f[0] for f in CASE_FIELDS if f[3]}
# Every flag a study's row can carry, and what it means.
FLAGS: Dict[str, str] = dict(_core.flag_meanings())

# results.csv's columns, in order: (name, unit, type, meaning), the type
# "integer", "real" or "text".
RESULTS_COLUMNS = [tuple(c) for c in _core.results_columns()]
_INTEGER_COLUMNS = {c[0] for c in RESULTS_COLUMNS if c[2] == "integer"}
_TEXT_COLUMNS = {c[0] for c in RESULTS_COLUMNS if c[2] == "text"}


class RefusedError(ValueError):
    """A case tssim refuses: `key` the stable reason ("zone_too_small"),
    `message` the program's own words, `status` tssim's exit status."""

    def __init__(self, key: str, message: str, status: int):
        meaning = _core.refusal_meaning(key)
        super().__init__(f"{key}: {meaning} ({message})" if meaning else f"{key}: {message}")
        self.key = key
        self.message = message
        self.status = status


class ReadingNoteWarning(UserWarning):
    """A case file said something else than what was read (a unit after a
    number, a comma for a decimal point...)."""


def _did_you_mean(name: str, names) -> str:
    near = difflib.get_close_matches(name, names, n=1)
    return f" (did you mean '{near[0]}'?)" if near else ""


def _number_text(name: str, value: Any) -> str:
    """A value as a case file would hold it, for tssim to read."""
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} takes a number, not {value!r}")
    if name in _INTEGER:
        if isinstance(value, (int, np.integer)):
            return str(int(value))
        if isinstance(value, (float, np.floating)) and float(value).is_integer():
            return str(int(value))
        raise ValueError(f"{name} takes a whole number, not {value!r}")
    if isinstance(value, (int, float, np.integer, np.floating)):
        v = float(value)
        if not np.isfinite(v):
            raise ValueError(f"{name} takes a finite number, not {value!r}")
        return repr(v)
    raise TypeError(f"{name} takes a number, not {value!r}")


def _path(value: Any, what: str) -> str:
    """A path as the library takes it: str, bytes or os.PathLike; never a
    number (which open() would take as a file descriptor, and close)."""
    if isinstance(value, (str, bytes, os.PathLike)):
        return os.fsdecode(os.fspath(value))
    raise TypeError(f"{what} is a path (str, bytes or os.PathLike), not {type(value).__name__}")


class Case:
    """The twelve values of a case, read with tssim's own rules.

    Case(inlet_shape=0, nodes=100, steps=10000, initial_temp=15,
         inlet_temp=5, supply_limit_temp=10, flow_rate=36, tank_volume=200,
         water_depth=4, inlet_size=0.2, weir_width=0, diffusivity=0.36)

    Units: °C, m³/h, m³, m, m²/h. `weir_width` may be left out for a pipe
    (inlet_shape 0). The values are kept as tssim keeps them (single
    precision), each shown as its shortest decimal. Values that run() would
    refuse with either model (nodes=-1, a zero flow...) are a RefusedError
    here, when the case is made (a zone under two cells only the seed's
    model refuses: run(model="seed") does); a case read from a file is as
    tssim reads it, and run() refuses it.
    """

    __slots__ = ("_values", "_text", "notes")

    def __init__(self, **values: Any):
        unknown = [k for k in values if k not in _NAMES]
        if unknown:
            raise TypeError(f"unknown case field '{unknown[0]}'{_did_you_mean(unknown[0], _NAMES)}"
                            f" (the fields are {', '.join(_NAMES)})")
        values.setdefault("weir_width", 0.0)
        missing = [n for n in _NAMES if n not in values]
        if missing:
            raise TypeError(f"a case needs {', '.join(missing)}")
        text = " ".join(_number_text(n, values[n]) for n in _NAMES)
        reading = _core.read_case_bytes(text.encode("ascii"))
        self._set(reading)
        if reading["run_refusal"] is not None:
            raise RefusedError(*reading["run_refusal"])

    def _set(self, reading: dict) -> None:
        if reading["refusal"] is not None:
            raise RefusedError(*reading["refusal"])
        self._values = reading["values"]
        self._text = reading["text"]
        self.notes: List[str] = list(reading["notes"])

    @classmethod
    def _from_reading(cls, reading: dict) -> "Case":
        case = cls.__new__(cls)
        case._set(reading)
        return case

    def __getattr__(self, name: str) -> Any:
        try:
            return object.__getattribute__(self, "_values")[name]
        except KeyError:
            raise AttributeError(f"a case has no '{name}'{_did_you_mean(name, _NAMES)}") from None

    @property
    def text(self) -> str:
        """The case as the one line of a case file (ts.dat)."""
        return self._text

    def to_dict(self) -> Dict[str, Any]:
        return dict(self._values)

    def replace(self, **changes: Any) -> "Case":
        """The same case with some values changed."""
        values = self.to_dict()
        values.update(changes)
        return Case(**values)

    def __eq__(self, other: object) -> bool:
        return isinstance(other, Case) and self._text == other._text

    def __hash__(self) -> int:
        return hash(self._text)

    def __repr__(self) -> str:
        return "Case(" + ", ".join(f"{n}={self._values[n]!r}" for n in _NAMES) + ")"


def read_case(path: "os.PathLike[str] | str") -> Case:
    """Reads a case file (ts.dat). Where the file says something else than
    what is read, a ReadingNoteWarning tells it; a case tssim cannot read
    is a RefusedError."""
    name = _path(path, "a case file")
    with open(name, "rb") as f:
        data = f.read()
    case = Case._from_reading(_core.read_case_bytes(data))
    for note in case.notes:
        warnings.warn(f"{name}: {note}", ReadingNoteWarning, stacklevel=2)
    return case


def _typed(column: str, text: str) -> Any:
    if column in _TEXT_COLUMNS:
        return text
    if text == "":
        return None
    return int(text) if column in _INTEGER_COLUMNS else float(text)


class Result:
    """A run of a case: its figures, its checks and what it drew.

    The figures are attributes (qs, etas, eta1, ar, k, l, tlimit,
    usable_energy_kWh, time_to_limit_h, outlet_end_C, heat_residual...),
    each with the digits of results.csv; None where the run does not define
    it (Qs and Etas of a run whose outflow never passed the limit).
    `row` holds the whole row of results.csv as a dict.
    """

    def __init__(self, case: Case, model: str, raw: dict):
        self.case = case
        self.model = model
        self.row: Dict[str, Any] = {c: _typed(c, t) for c, t in zip(raw["columns"], raw["fields"])}
        self.steps_run: int = raw["steps_run"]
        self.limit_step: int = raw["limit_step"]
        self.outflow_sum: float = raw["outflow_sum"]
        self.turnover: Optional[Dict[str, float]] = raw["turnover"]
        self.outlet_time: np.ndarray = raw["curve_time"]
        self.outlet_theta: np.ndarray = raw["curve_theta"]
        self.profiles: np.ndarray = raw["profiles"]
        self.heights: np.ndarray = raw["heights"]

    qs = property(lambda self: self.row["Qs"], doc="inflow until the outflow passes the limit, in turnovers: Etas plus the outflow until then")
    etas = property(lambda self: self.row["Etas"], doc="share held when the outflow passes the supply limit")
    eta1 = property(lambda self: self.row["Eta1"], doc="share held after one turnover")
    ar = property(lambda self: self.row["Ar"], doc="Archimedes number of the inlet")
    k = property(lambda self: self.row["K"], doc="diffusion number")
    l = property(lambda self: self.row["L"], doc="depth ratio H / d")  # noqa: E741
    tlimit = property(lambda self: self.row["Tlimit"], doc="the supply limit as theta")
    usable_energy_kWh = property(lambda self: self.row["usable_energy_kWh"],
                                 doc="Etas times the capacity: heat held when the outflow passes the limit, kWh")
    time_to_limit_h = property(lambda self: self.row["time_to_limit_h"],
                               doc="hours until the outflow passes the limit")
    outlet_end_C = property(lambda self: self.row["outlet_end_C"],
                            doc="outlet temperature at the end of the turnover, °C")
    heat_residual = property(lambda self: self.row["heat_residual"],
                             doc="held + outflow - inflow over the turnover")
    stability = property(lambda self: self.row["stability"], doc="stable, marginal or unstable")
    limit_time = property(lambda self: self.row["limit_time"], doc="the limit's time in turnovers")
    case_id = property(lambda self: self.row["case_id"], doc="the case's identity in a study")

    @property
    def flags(self) -> List[str]:
        """The row's flags (see tssim.FLAGS); empty for a sound run."""
        return self.row["flags"].split()

    @property
    def outlet(self) -> pd.DataFrame:
        """The outlet curve: time in turnovers, theta at the outlet."""
        return pd.DataFrame({"time": self.outlet_time, "theta": self.outlet_theta})

    @property
    def ledger(self) -> Dict[str, float]:
        """Where the run's heat went over the turnover. For the seed's model
        the terms that make its residual (top_diffusion, zone_mean, ...,
        sum); for the conserving model what it holds, what left, what came
        in and their residual."""
        if self.model == "seed":
            terms = _core.seed_ledger(self.case.text)
            return dict(terms) if terms is not None else {}
        if self.turnover is None or self.heat_residual is None:
            return {}
        held, outflow = self.turnover["held"], self.turnover["outflow"]
        return {"held": held, "outflow": outflow,
                "inflow": held + outflow - self.heat_residual, "residual": self.heat_residual}

    def __repr__(self) -> str:
        return (f"Result(model={self.model!r}, qs={self.qs!r}, etas={self.etas!r}, "
                f"eta1={self.eta1!r}, usable_energy_kWh={self.usable_energy_kWh!r}, "
                f"flags={self.flags!r})")


def _case_of(case: "Case | os.PathLike[str] | str") -> Case:
    if isinstance(case, Case):
        return case
    if not isinstance(case, (str, bytes, os.PathLike)):
        raise TypeError(f"a case is a Case or a case file's path, not {type(case).__name__}")
    return read_case(case)


def _jobs(jobs: Optional[int]) -> int:
    if jobs is None:
        return _core.hardware_threads()
    if int(jobs) < 1:
        raise ValueError("jobs is 1 or more")
    return int(jobs)


def run(case: "Case | os.PathLike[str] | str", model: str = "conserving",
        turnovers: int = 3) -> Result:
    """Runs a case (or the case file at a path) with `model` ("conserving",
    the default, or "seed", tssim's own). The conserving model runs on for
    at most `turnovers` turnovers until its outflow passes the limit. A
    case tssim refuses is a RefusedError. The GIL is released while it runs."""
    c = _case_of(case)
    raw = _core.run_case(c.text, model, int(turnovers), bool(c.notes))
    if raw["refusal"] is not None:
        raise RefusedError(*raw["refusal"])
    return Result(c, model, raw)


def check(case: "Case | os.PathLike[str] | str", tolerance: float = 0.005,
          jobs: Optional[int] = None, model: str = "conserving") -> Dict[str, Any]:
    """How far to trust a case: tssim-check's report as a dict, the same
    content as `tssim-check --json` (stability, bounds, heat balance, grid
    convergence, a recommended grid). `model` leads ("conserving", "seed")
    or "both". A refused case is reported, not raised."""
    c = _case_of(case)
    return json.loads(_core.check_case(c.text, float(tolerance), _jobs(jobs), model))


def _results_frame(csv: str) -> pd.DataFrame:
    """A results.csv as a DataFrame: its text columns as text (empty where
    results.csv has nothing), its numbers as numbers."""
    # The types are the column table's: text as text, reals as floats (a
    # real column whose every value is whole is still real), whole numbers
    # as integers where none is missing.
    frame = pd.read_csv(io.StringIO(csv), float_precision="round_trip",
                        dtype={c[0]: (str if c[2] == "text" else float)
                               for c in RESULTS_COLUMNS if c[2] != "integer"},
                        keep_default_na=False,
                        na_values={c[0]: [""] for c in RESULTS_COLUMNS if c[2] != "text"})
    if "label" in frame.columns:
        frame["label"] = frame["label"].map(_csv_text_read)
    return frame


_FORMULA_STARTS = ("=", "+", "-", "@", "\t", "\r", "'")


def _csv_text_read(text: str) -> str:
    """A label as the library wrote it in a CSV file: one that a spreadsheet
    would take as a formula (or that began with ') has a ' before it."""
    if len(text) >= 2 and text[0] == "'" and text[1] in _FORMULA_STARTS:
        return text[1:]
    return text


def read_results(path: "os.PathLike[str] | str") -> pd.DataFrame:
    """Reads a results.csv as study() and open_study() give it."""
    with open(_path(path, "a results.csv"), encoding="utf-8", newline="") as f:
        return _results_frame(f.read())


def _csv_text(frame: pd.DataFrame) -> str:
    """A DataFrame as the CSV text the library reads: reals as the shortest
    text that reads back as the same double (repr), timestamps in ISO 8601,
    missing values empty."""
    frame = frame.copy()
    for name in frame.columns:
        column = frame[name]
        times = column.dropna()
        if column.dtype == object and len(times) > 0 and all(
                isinstance(v, datetime.datetime) and v.utcoffset() is not None for v in times):
            # Timestamps of several offsets (a daylight-saving change) held
            # as objects: zone-aware times, as below.
            column = pd.to_datetime(column, utc=True).dt.tz_convert(
                datetime.timezone(times.iloc[0].utcoffset()))
        if isinstance(column.dtype, pd.DatetimeTZDtype):
            # Zone-aware times to one clock, the first time's offset, so that
            # a change of the clocks reads as the hours that passed and the
            # first time keeps its clock reading.
            if len(times) > 0:
                column = column.dt.tz_convert(datetime.timezone(times.iloc[0].utcoffset()))
            frame[name] = column.dt.strftime("%Y-%m-%dT%H:%M:%S.%f%z")
        elif pd.api.types.is_datetime64_any_dtype(column):
            frame[name] = column.dt.strftime("%Y-%m-%dT%H:%M:%S.%f")
        elif pd.api.types.is_float_dtype(column):
            frame[name] = column.map(lambda v: "" if pd.isna(v) else repr(float(v)))
    return frame.to_csv(index=False, lineterminator="\n")


def _table_csv(table: pd.DataFrame) -> str:
    if not isinstance(table, pd.DataFrame):
        raise TypeError("a study's table is a pandas DataFrame, one row a case")
    frame = table.copy()
    # A pipe has no weir: its width may be left out, as in Case (a weir's
    # or a slot's may not).
    if "inlet_shape" in frame.columns:
        pipes = frame["inlet_shape"] == 0
        if "weir_width" not in frame.columns:
            if not pipes.all():
                raise ValueError("weir_width is missing: a weir or slot (inlet_shape 1) needs "
                                 "its width; a pipe's may be left out")
            frame["weir_width"] = 0.0
        elif frame["weir_width"].isna().any():
            if frame.loc[~pipes, "weir_width"].isna().any():
                raise ValueError("weir_width is missing for a weir or slot (inlet_shape 1)")
            frame["weir_width"] = frame["weir_width"].fillna(0.0)
    for name in frame.columns:
        column = frame[name]
        if name in _INTEGER and pd.api.types.is_float_dtype(column):
            if not column.dropna().map(float.is_integer).all():
                raise ValueError(f"{name} takes whole numbers")
            frame[name] = column.astype("Int64")
    return _csv_text(frame)


def study(table: "pd.DataFrame | os.PathLike[str] | str", model: Optional[str] = None,
          jobs: Optional[int] = None, turnovers: int = 3, allow_unstable: bool = False,
          directory: "os.PathLike[str] | str | None" = None) -> pd.DataFrame:
    """Runs a table of cases, one row a case with the study columns (the
    twelve case fields, `weir_width` only where a row is a weir or a slot,
    and `label` and `model` if wanted), on `jobs`
    threads (every core by default) with the GIL released. Gives a
    DataFrame with the columns of results.csv, row for row what
    tssim-sweep writes for the same table. `model` is every row's that does
    not name its own (the conserving model by default). Cases that would
    grow without bound, or that tssim refuses for too small a zone, are a
    ValueError with the fix unless allow_unstable is set."""
    if isinstance(table, (str, os.PathLike)):
        return _operation_study(table, directory, jobs)
    csv = _core.run_study("the table", _table_csv(table), model, _jobs(jobs), int(turnovers),
                          bool(allow_unstable))
    return _results_frame(csv)


def _operation_study(path, directory, jobs) -> pd.DataFrame:
    """A study file whose base is an operation (`operation = "year.toml"`),
    run into `directory` (its store, which a later call resumes or grows;
    a scratch directory when none is given) as tssim-sweep runs it."""
    name = _path(path, "a study file")
    with contextlib.ExitStack() as scratch:
        if directory is None:
            directory = scratch.enter_context(tempfile.TemporaryDirectory())
        where = _path(directory, "a study directory")
        status, told = _core.run_operation_study(name, where, _jobs(jobs))
        if status != 0:
            raise ValueError(_not_run(name, "study", status, told))
        return _operation_frame(_core.open_study(where)[0])


def _not_run(name: str, what: str, status: int, told: str) -> str:
    """The exception's text: the run's status and what it told."""
    return f"{name}: the {what} did not run (status {status}): " + "; ".join(told.splitlines())


def _operation_frame(csv: str) -> pd.DataFrame:
    return pd.read_csv(io.StringIO(csv), float_precision="round_trip",
                       dtype={"flags": str, "reason": str, "case_id": str},
                       keep_default_na=False, na_values=[""])


def size(study_file: "os.PathLike[str] | str", directory: "os.PathLike[str] | str",
         vary: str = "tank_volume", goal: str = "unmet_hours == 0",
         bracket: Optional[Tuple[float, float]] = None, tolerance: float = 0.01,
         jobs: Optional[int] = None) -> pd.DataFrame:
    """For every combination of the study's other values, the smallest value
    of `vary` whose run meets `goal` (a condition on results.csv's columns),
    by bisection of `bracket` (the study's range of that value by default)
    to `tolerance` (a share of the value found): sizing.csv as a DataFrame,
    the other values, the value found, lower, upper, runs, monotone, note.
    The runs are kept in `directory`'s store, so a repeated sizing runs
    nothing again."""
    name = _path(study_file, "a study file")
    where = _path(directory, "a study directory")
    low, high = bracket if bracket is not None else (None, None)
    status, told = _core.size_study(name, where, vary, goal, low, high, float(tolerance),
                                    _jobs(jobs))
    if status != 0:
        raise ValueError(_not_run(name, "sizing", status, told))
    return pd.read_csv(os.path.join(where, "sizing.csv"), float_precision="round_trip",
                       dtype={"note": str}, keep_default_na=False, na_values=[""])


def open_study(directory: "os.PathLike[str] | str") -> pd.DataFrame:
    """The finished cases of a study directory (its sweep.db), read without
    writing to it, as the DataFrame of its results.csv. A study not yet
    finished gives the cases that are, with a warning."""
    name = _path(directory, "a study directory")
    csv, expected, _title = _core.open_study(name)
    operation = csv.startswith("case,") and "case_id" in csv.split("\r\n", 1)[0] and \
        "Etas" not in csv.split("\r\n", 1)[0]
    frame = _operation_frame(csv) if operation else _results_frame(csv)
    if len(frame) < expected:
        warnings.warn(f"{name}: {len(frame)} of {expected} cases finished",
                      stacklevel=2)
    return frame


class OperationResult:
    """An operation's run: `series` the tank at every output time (a
    DataFrame with the columns of series.csv), `profiles` every cell's
    temperature at those times (samples x cells, from the top down, °C),
    `heights` each cell's centre above the bottom (m), `periods` the
    charges, discharges and standing with their figures of merit, `ledger`
    the heat balance of the whole run (kWh)."""

    def __init__(self, raw: dict):
        self.title: str = raw["title"]
        self.series = pd.DataFrame(raw["series"])
        self.profiles: np.ndarray = raw["profiles"]
        self.heights: np.ndarray = raw["heights"]
        self.periods = pd.DataFrame(raw["periods"], columns=[
            "start_h", "end_h", "direction", "energy_in_kWh", "energy_out_kWh", "loss_kWh",
            "figure_of_merit", "limit_h", "Qs", "Etas", "cycle_figure_of_merit",
            "delivered_before_limit_kWh", "inlet_froude", "inlet_reynolds"])
        self.ledger: Dict[str, float] = dict(raw["ledger"])

    def __repr__(self) -> str:
        return (f"OperationResult({self.title!r}, {len(self.series)} samples, "
                f"{len(self.periods)} periods, residual {self.ledger['residual_kWh']:.3g} kWh)")


def _schedule_csv(schedule: pd.DataFrame) -> str:
    if not isinstance(schedule, pd.DataFrame):
        raise TypeError("a schedule is a pandas DataFrame (time_h, flow_rate, inlet_temp)")
    if isinstance(schedule.index, pd.DatetimeIndex):
        # Times given as the index: its column.
        schedule = schedule.rename_axis(schedule.index.name or "time").reset_index()
    return _csv_text(schedule)


class PlantResult:
    """A tank in its plant: `series` the tank and the plant at every output
    time (series.csv's columns: the tank's, then load_kW, tank_kW, the
    chiller's or heater's kW, unmet_kW, surplus_kW, stored_kWh,
    state_of_charge, time), `profiles` and `heights` as an operation's,
    `days` and `months` (days.csv's and months.csv's columns), `summary` a
    one-row DataFrame of summary.json's figures in its order, `periods`,
    `ledger`. `store` is "chilled" or "hot": a hot store's source is its
    heater, its loss the heat it lost."""

    def __init__(self, raw: dict):
        self.title: str = raw["title"]
        self.store: str = raw["store"]
        self.series = pd.DataFrame(raw["series"])
        self.profiles: np.ndarray = raw["profiles"]
        self.heights: np.ndarray = raw["heights"]
        self.days = pd.DataFrame(raw["days"])
        self.months = pd.DataFrame(raw["months"])
        figures = [(name, int(v) if name == "spin_up_days" else v) for name, v in raw["summary"]]
        self.summary = pd.DataFrame([dict(figures)], columns=[name for name, _ in figures])
        self.periods = pd.DataFrame(raw["periods"], columns=[
            "start_h", "end_h", "direction", "energy_in_kWh", "energy_out_kWh", "loss_kWh",
            "limit_h"])
        self.ledger: Dict[str, float] = dict(raw["ledger"])

    def __repr__(self) -> str:
        s = self.summary.iloc[0]
        return (f"PlantResult({self.title!r}, a {self.store} store, {len(self.days)} days, "
                f"delivered {s['tank_kWh']:.0f} kWh, unmet {s['unmet_kWh']:.3g} kWh)")


def _plain(value: Any) -> Any:
    """A dict, list or scalar of an operation given as objects: an object
    is its attributes (a dataclass, a SimpleNamespace...)."""
    if isinstance(value, dict):
        return {str(k): _plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [_plain(v) for v in value]
    if isinstance(value, (str, bool, int, float)) or value is None:
        return value
    if isinstance(value, (np.integer, np.floating)):
        return value.item()
    if hasattr(value, "__dict__"):
        return {k: _plain(v) for k, v in vars(value).items() if not k.startswith("_")}
    raise TypeError(f"{value!r} is not a value of an operation file")


def _toml_value(value: Any) -> str:
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        return repr(value)  # TOML reads nan, inf and -inf as Python writes them
    if isinstance(value, str):
        return json.dumps(value)
    if isinstance(value, list):
        return "[" + ", ".join(_toml_value(v) for v in value) + "]"
    if isinstance(value, dict):
        return "{ " + ", ".join(f"{json.dumps(k)} = {_toml_value(v)}" for k, v in value.items()) + " }"
    raise TypeError(f"{value!r} is not a value of an operation file")


def _toml_text(tables: Dict[str, Any]) -> str:
    """An operation file's tables as TOML: the scalars first, then each
    table (its own tables after it), and [[port]] entries."""
    lines: List[str] = []

    def table(name: str, body: Dict[str, Any]) -> None:
        lines.append(f"[{name}]")
        nested = []
        for k, v in body.items():
            if isinstance(v, dict):
                nested.append((k, v))
            elif v is not None:
                lines.append(f"{json.dumps(k)} = {_toml_value(v)}")
        for k, v in nested:
            table(f"{name}.{json.dumps(k)}", v)

    for k, v in tables.items():
        if not isinstance(v, (dict, list)) or (isinstance(v, list) and k != "port"):
            if v is not None:
                lines.append(f"{json.dumps(k)} = {_toml_value(v)}")
    for k, v in tables.items():
        if k == "port" and isinstance(v, list):
            for entry in v:
                lines.append("[[port]]")
                lines.extend(f"{json.dumps(a)} = {_toml_value(b)}" for a, b in entry.items())
        elif isinstance(v, dict):
            table(json.dumps(k), v)
    return "\n".join(lines) + "\n"


_TABLES = {"title", "tank", "top_port", "bottom_port", "port", "schedule", "plant"}


def _operation_tables(operation: Any) -> Dict[str, Any]:
    """The operation file's tables of a dict or an object: its tables as
    the file has them, or [tank]'s fields themselves (with top_port and
    bottom_port beside them)."""
    d = _plain(operation) if isinstance(operation, dict) or hasattr(operation, "__dict__") else None
    if not isinstance(d, dict):
        raise TypeError("an operation is a path (str, bytes or os.PathLike) to its file, or a "
                        f"dict or object of its tables, not {type(operation).__name__}")
    if "tank" in d:
        return d
    tank = {k: v for k, v in d.items() if k not in _TABLES}
    rest = {k: v for k, v in d.items() if k in _TABLES}
    return {**{k: v for k, v in rest.items() if k == "title"}, "tank": tank,
            **{k: v for k, v in rest.items() if k != "title"}}


def operate(operation: Any, schedule: Optional[pd.DataFrame] = None, *,
            load: Optional[pd.DataFrame] = None,
            plant: Optional[Dict[str, Any]] = None) -> "OperationResult | PlantResult":
    """Runs an operation: `operation` an operation file (as tssim-operate
    takes it), or its tables as a dict or an object (the tank: [tank]'s
    fields, top_port and bottom_port or port).

    With a schedule (the file's own, or `schedule`: a DataFrame of time_h
    (hours, or timestamps; or a DatetimeIndex), flow_rate (m³/h, positive
    into the top) and inlet_temp (°C), or flow_NAME and inlet_temp_NAME for
    each named port) it gives an OperationResult. Zone-aware timestamps are
    read as the hours that passed (a change of the clocks included), naive
    ones as the clock shows them. With a plant (the file's [plant], or
    `plant`: [plant]'s fields as a dict, its chiller or heater and tariff
    within) and its load (the file's, or `load`: a DataFrame of time_h or
    time, load_kW, return_temp_C and optionally ambient_temp_C) it gives a
    PlantResult, with tssim-operate's figures to the digit. Faults are a
    ValueError with where they are."""
    is_path = isinstance(operation, (str, bytes, os.PathLike))
    if plant is None and load is None and is_path:
        path = _path(operation, "an operation file")
        try:
            with open(path, "rb") as f:
                text = f.read().decode("utf-8", "replace")
        except OSError as e:
            raise ValueError(f"{path}: cannot be read ({e.strerror})") from None
        if not _has_plant(text):
            csv = None if schedule is None else _schedule_csv(schedule)
            return OperationResult(_core.operate(path, csv))
        return PlantResult(_core.operate_plant(path, text, None))
    if is_path:
        import tomllib
        name = _path(operation, "an operation file")
        with open(name, "rb") as f:
            tables = tomllib.load(f)
    else:
        name = os.path.join(os.getcwd(), "the operation")
        tables = _operation_tables(operation)
    if plant is not None:
        tables = {k: v for k, v in tables.items() if k not in ("schedule", "plant")}
        tables["plant"] = _plain(plant)
    if "plant" not in tables:
        if schedule is None:
            raise ValueError("an operation given as tables needs a schedule, or a plant and its load")
        raise ValueError("tssim.operate runs a schedule from an operation file; give a plant and "
                         "its load for an operation given as tables")
    csv = None
    if load is not None:
        if not isinstance(load, pd.DataFrame):
            raise TypeError("a load is a pandas DataFrame (time_h or time, load_kW, return_temp_C)")
        tables["plant"] = {"load": "the load", **{k: v for k, v in tables["plant"].items() if k != "load"}}
        csv = _csv_text(load)
    elif "load" not in tables["plant"]:
        raise ValueError("a plant needs its load: a DataFrame, or load = a file in the plant")
    return PlantResult(_core.operate_plant(name, _toml_text(tables), csv))


def _has_plant(text: str) -> bool:
    import tomllib
    try:
        return "plant" in tomllib.loads(text)
    except tomllib.TOMLDecodeError:
        return False  # the library says where
