"""tarnwhistle: opens the data files of scientific instruments through one data-set model.

This package is the thin Python layer over the native core ``tarnwhistle._native``.
"""

from tarnwhistle._errors import (
    CorruptFileError,
    InstrumentFileNotFoundError,
    InstrumentIOError,
    TarnwhistleError,
    UnknownFormatError,
    UnsupportedFeatureError,
    UsageError,
)

__version__ = "0.3.0"

__all__ = [
    "CorruptFileError",
    "InstrumentFileNotFoundError",
    "InstrumentIOError",
    "TarnwhistleError",
    "UnknownFormatError",
    "UnsupportedFeatureError",
    "UsageError",
    "__version__",
]
