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
