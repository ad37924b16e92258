# Type stubs of the Python module velq, for editors and type checkers.
import os
from typing import Iterable, Mapping, Optional, Union

import numpy
import numpy.typing

__version__: str

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
_Array = numpy.typing.NDArray[numpy.float64]
# The density-matrix components to observe: a list of names, their names separated by commas, "none".
_Select = Union[None, str, Iterable[str]]
# A parameter set: texts as str, boxes as bool.
_Entry = Union[str, bool]

class Error(Exception):
    """An error of VELQ, with the program's own message (a file's error names the file and line)."""

class ConversionError(Error):
    """A field text that is not a number."""

class FloatingPointError(Error):
    """An invalid operation, a division by zero or an overflow in the model's arithmetic."""

class FileAccessError(Error):
    """A file that could not be opened, read or written."""

class FileFormatError(Error):
    """A file whose content is not what its format says."""

class Spectrum:
    """A measured spectrum as read_spectrum reads it from its file."""
    @property
    def frequencies(self) -> _Array:
        """Frequencies, Hz (read-only)."""
    @property
    def intensities(self) -> _Array:
        """Intensities (read-only)."""
    @property
    def ppm(self) -> Optional[_Array]:
        """Chemical shifts, ppm (read-only), or None without an observe frequency."""
    @property
    def metadata(self) -> dict[str, object]:
        """title, nucleus, observe_frequency_MHz, temperature_K, format, source_file, ppm_scale,
        origin, owner, data_type, x_units, warnings."""
    def __len__(self) -> int: ...

def calculate(*, select: _Select = None, out: Optional[_Path] = None, **texts: _Entry) -> tuple[_Array, _Array]:
    """One Calculate from field texts (NAME="TEXT"): (frequencies in Hz, intensities)."""

def simulate(frequencies: numpy.typing.ArrayLike, *, select: _Select = None, **parameters: float) -> _Array:
    """The model's signal at the given frequencies (Hz) from numbers (AJB, DELTA, WO, DV in Hz; RT in s; ...)."""

def read_spectrum(path: _Path) -> Spectrum:
    """A measured spectrum: JCAMP-DX, two columns, a Bruker folder, 1r or zip, NMRPipe."""

def read_parameters(path: _Path) -> dict[str, _Entry]:
    """A parameter set (.velq): texts as str, boxes as bool, in the order of the file."""

def write_parameters(path: _Path, texts: Mapping[str, _Entry]) -> None:
    """Writes a parameter set (.velq) of the given entries over the window's defaults."""

# A measured spectrum for a fit: a Spectrum, a file's path, or (frequencies in Hz, intensities).
_Measured = Union[Spectrum, _Path, tuple[numpy.typing.ArrayLike, numpy.typing.ArrayLike]]
_Start = Mapping[str, Union[float, str, bool]]
_Bounds = Mapping[str, tuple[Optional[float], Optional[float]]]
_Ranges = Iterable[tuple[float, float]]

class FitResult:
    """The result of fit(): values, errors and intervals in the order of names."""
    names: list[str]
    values: _Array
    errors: _Array
    intervals68: _Array  # (n, 2); an open end is -inf or +inf, an interval not computed nan
    intervals95: _Array
    covariance: _Array  # (n, n)
    correlation: _Array
    statistics: dict[str, object]
    warnings: list[str]
    frequencies: _Array
    measured: _Array
    fitted: _Array
    residual: _Array
    used: numpy.typing.NDArray[numpy.bool_]
    parameters: dict[str, float]
    minima: list[dict[str, object]]
    converged: bool
    termination: str
    iterations: int
    def value(self, name: str) -> float: ...
    def error(self, name: str) -> float: ...
    def report(self) -> str:
        """The text of velq-batch --fit."""
    def to_json(self) -> str:
        """The object of velq-batch --fit --json."""

class SeriesResult:
    """The result of fit_series()."""
    files: list[str]
    temperatures: _Array  # K
    temperature_sources: list[str]
    rates: _Array  # 1/s
    rate_errors: _Array
    per_spectrum: dict[str, tuple[_Array, _Array]]
    shared: dict[str, tuple[float, float]]
    activation: Optional[dict[str, float]]  # dH (J/mol), dS (J/(mol K)), dG298, dG_harmonic_mean, Tc, ...
    statistics: dict[str, object]
    warnings: list[str]
    converged: bool
    termination: str
    def report(self) -> str:
        """The text of velq-batch --series."""
    def to_json(self) -> str:
        """The object of velq-batch --series --json."""

def fit(spectrum: _Measured, vary: Union[str, Iterable[str]], *, start: Optional[_Start] = None,
        bounds: Optional[_Bounds] = None, ranges: Optional[_Ranges] = None, starts: int = 5, errors: str = "auto",
        seed: Optional[int] = None, noise_range: Optional[tuple[float, float]] = None, select: _Select = None,
        max_iterations: int = 50, params: Union[None, _Path, Mapping[str, _Entry]] = None) -> FitResult:
    """The fit of velq-batch --fit: search, local fits, errors and intervals, warnings."""

def fit_series(entries: Union[_Path, Iterable[tuple]], *, shared: Union[None, str, Iterable[str]] = None,
               per_spectrum: Union[None, str, Iterable[str]] = None, eyring: bool = False,
               start: Optional[_Start] = None, bounds: Optional[_Bounds] = None, ranges: Optional[_Ranges] = None,
               coalescence: Optional[float] = None, temperature_error: float = 0, start_dH: Optional[float] = None,
               start_dS: Optional[float] = None, max_iterations: int = 50, select: _Select = None,
               params: Union[None, _Path, Mapping[str, _Entry]] = None) -> SeriesResult:
    """The temperature series of velq-batch --series: rates, dH, dS and dG with their errors."""
