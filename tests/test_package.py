import json
import os
import subprocess
import sys

import pytest

import tarnwhistle
from tarnwhistle import _errors


ERROR_TABLE = [
    (_errors.TarnwhistleError, "error", 1),
    (_errors.UsageError, "usage", 2),
    (_errors.UnknownFormatError, "unknown_format", 3),
    (_errors.CorruptFileError, "corrupt_file", 4),
    (_errors.InstrumentIOError, "io", 5),
    (_errors.InstrumentFileNotFoundError, "io", 5),
    (_errors.UnsupportedFeatureError, "unsupported_feature", 6),
]


@pytest.mark.parametrize("cls, code, exit_code", ERROR_TABLE)
def test_error_classes_carry_their_defaults(cls, code, exit_code):
    err = cls("tiff: corrupt file: x")
    assert isinstance(err, _errors.TarnwhistleError)
    assert not isinstance(err, OSError)
    assert (err.code, err.exit_code, err.hint, err.filename) == (code, exit_code, None, None)
    assert str(err) == "tiff: corrupt file: x"
    err.hint, err.filename = "Try again.", "/x"
    assert (err.hint, err.filename) == ("Try again.", "/x")


def test_native_module_imports_without_side_effects():
    # Importing must start no thread and build nothing; the version and format list answer.
    code = (
        "import threading, tarnwhistle._native as n;"
        "print(threading.active_count(), n.__version__, n.formats_json())"
    )
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    out = subprocess.run(
        [sys.executable, "-c", code], capture_output=True, text=True, check=True, env=env
    )
    count, version, formats = out.stdout.split(maxsplit=2)
    assert count == "1"
    assert version == "0.3.0" == tarnwhistle.__version__
    assert isinstance(json.loads(formats)["formats"], list)
