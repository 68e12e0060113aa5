# What the tssim package offers, for editors and type checkers.
import os
from typing import Any, Dict, List, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt
import pandas as pd

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

__version__: str
CASE_FIELDS: List[Tuple[str, str, str, bool]]
FLAGS: Dict[str, str]

class RefusedError(ValueError):
    key: str
    message: str
    status: int
    def __init__(self, key: str, message: str, status: int) -> None: ...

class ReadingNoteWarning(UserWarning): ...

class Case:
    """The twelve values of a case, read with tssim's own rules."""
    inlet_shape: int
    nodes: int
    steps: int
    initial_temp: float
    inlet_temp: float
    supply_limit_temp: float
    flow_rate: float
    tank_volume: float
    water_depth: float
    inlet_size: float
    weir_width: float
    diffusivity: float
    notes: List[str]
    def __init__(self, *, inlet_shape: int, nodes: int, steps: int, initial_temp: float,
                 inlet_temp: float, supply_limit_temp: float, flow_rate: float,
                 tank_volume: float, water_depth: float, inlet_size: float,
                 diffusivity: float, weir_width: float = ...) -> None: ...
    @property
    def text(self) -> str: ...
    def to_dict(self) -> Dict[str, Any]: ...
    def replace(self, **changes: Any) -> Case: ...

class Result:
    """A run of a case: its figures, checks, outlet curve and profiles."""
    case: Case
    model: str
    row: Dict[str, Any]
    steps_run: int
    limit_step: int
    outflow_sum: float
    turnover: Optional[Dict[str, float]]
    outlet_time: npt.NDArray[np.float32]
    outlet_theta: npt.NDArray[np.float32]
    profiles: npt.NDArray[np.float32]
    heights: npt.NDArray[np.float32]
    @property
    def qs(self) -> Optional[float]: ...
    @property
    def etas(self) -> Optional[float]: ...
    @property
    def eta1(self) -> Optional[float]: ...
    @property
    def ar(self) -> Optional[float]: ...
    @property
    def k(self) -> Optional[float]: ...
    @property
    def l(self) -> Optional[float]: ...
    @property
    def tlimit(self) -> Optional[float]: ...
    @property
    def usable_energy_kWh(self) -> Optional[float]: ...
    @property
    def time_to_limit_h(self) -> Optional[float]: ...
    @property
    def outlet_end_C(self) -> Optional[float]: ...
    @property
    def heat_residual(self) -> Optional[float]: ...
    @property
    def stability(self) -> str: ...
    @property
    def limit_time(self) -> Optional[float]: ...
    @property
    def case_id(self) -> str: ...
    @property
    def flags(self) -> List[str]: ...
    @property
    def outlet(self) -> pd.DataFrame: ...
    @property
    def ledger(self) -> Dict[str, float]: ...

class OperationResult:
    """An operation's run: its series, profiles, periods and ledger."""
    title: str
    series: pd.DataFrame
    profiles: npt.NDArray[np.float64]
    heights: npt.NDArray[np.float64]
    periods: pd.DataFrame
    ledger: Dict[str, float]

class PlantResult:
    """A tank in its plant: series, profiles, days, months, summary (one row), periods, ledger."""
    title: str
    store: str
    series: pd.DataFrame
    profiles: npt.NDArray[np.float64]
    heights: npt.NDArray[np.float64]
    days: pd.DataFrame
    months: pd.DataFrame
    summary: pd.DataFrame
    periods: pd.DataFrame
    ledger: Dict[str, float]

def read_case(path: _Path) -> Case:
    """Reads a case file (ts.dat); notes are ReadingNoteWarnings."""
def run(case: Union[Case, _Path], model: str = ..., turnovers: int = ...) -> Result:
    """Runs a case with the conserving (default) or the seed model."""
def check(case: Union[Case, _Path], tolerance: float = ..., jobs: Optional[int] = ...,
          model: str = ...) -> Dict[str, Any]:
    """tssim-check's report as a dict (the content of --json)."""
def read_results(path: _Path) -> pd.DataFrame:
    """A results.csv as study() and open_study() give it."""
def study(table: pd.DataFrame, model: Optional[str] = ..., jobs: Optional[int] = ...,
          turnovers: int = ..., allow_unstable: bool = ...) -> pd.DataFrame:
    """Runs a table of cases on every core: the DataFrame of results.csv."""
def open_study(directory: _Path) -> pd.DataFrame:
    """A study directory's finished cases, read without writing."""
def operate(operation: Any, schedule: Optional[pd.DataFrame] = ..., *,
            load: Optional[pd.DataFrame] = ...,
            plant: Optional[Dict[str, Any]] = ...) -> Union[OperationResult, PlantResult]:
    """Runs an operation file or tables, with a schedule, or a plant and its load."""
