"""Plate-reader exports opened through the native module, as a user opens them."""

import json
import math
import os

import pytest

from oracle import require
import tarnwhistle._native as native
from tarnwhistle import _errors

SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "samples", "plate")

EXPORT = (
    "Absorbance 450\r\n"
    ";1;2;3\r\n"
    "A;0.1;0.2;OVRFLW\r\n"
    "B;1;2;3\r\n"
)


@pytest.fixture
def export_file(tmp_path):
    path = tmp_path / "plate.csv"
    path.write_bytes(EXPORT.encode("utf-16"))  # with its byte-order mark
    return str(path)


def columns(f, table=0):
    rows, cols, values = f.read_table(table)
    assert cols == 7
    return [values[c * rows:(c + 1) * rows].tolist() for c in range(cols)]


def test_generic_export_long_table(export_file):
    f = native.open(export_file)
    assert f.format == "plate"
    well, row, col, read, wavelength, time_s, value = columns(f)
    assert well == [0, 1, 2, 3, 4, 5]
    assert row == [1, 1, 1, 2, 2, 2]
    assert col == [1, 2, 3, 1, 2, 3]
    assert read == [1] * 6
    assert wavelength == [450.0] * 6
    assert all(math.isnan(t) for t in time_s)
    assert value[:2] == [0.1, 0.2] and math.isnan(value[2]) and value[3:] == [1, 2, 3]
    rows, cols, values = f.read_table(0, first_row=4, max_rows=10)
    assert (rows, cols) == (2, 7)


def test_generic_export_check(export_file):
    report = json.loads(native.open(export_file).check_json())
    assert report["format"] == "plate" and report["ok"] is True
    assert report["checks_performed"][0].startswith("exporter recognised: `generic`")
    assert report["findings"] == [{
        "severity": "warning",
        "code": "non_numeric_value",
        "message": 'Plate 1: 1 cells are not numbers ("OVRFLW" \u00d71); they are NaN in the table',
    }]


def test_bytes_and_refusals(export_file):
    data = open(export_file, "rb").read()
    assert native.open_bytes(data, "plate.txt").read_table()[0] == 6
    with pytest.raises(_errors.UnknownFormatError):
        native.open_bytes(b"1,2,3\n4,5,6\n", "numbers.csv")
    bmg = native.open_bytes(b"User: U,Path: C:\\x\nTest name: T\n,1,2\nA,1,2\n", "bmg.csv")
    assert bmg.read_table()[0] == 2


def test_samples():
    require(os.path.isdir(SAMPLES), "the shared samples folder")
    f = native.open(os.path.join(SAMPLES, "absorbance_endpoint_single_plate_example_01.csv"))
    well, row, col, read, wavelength, time_s, value = columns(f)
    assert len(value) == 96
    assert value[0] == 2.2075694995298862 and (row[0], col[0]) == (1, 1)
    assert json.loads(f.check_json())["ok"] is True
    f = native.open(os.path.join(SAMPLES, "fluorescence_v3.5_pure_csv_format_example.csv"))
    assert columns(f)[6][:4] == [40, 48, 6, 118]
    for name in ("PE_Envision_absorbance_example01.csv", "bmg_mars_472_QC_384_FI.csv",
                 "bmg_pherastar_output.csv"):
        assert native.open(os.path.join(SAMPLES, name)).read_table()[0] > 0
    # Workbook exports: the first value is the one the sheet shows (A1 of the Magellan sheet).
    rows, cols, values = native.open(os.path.join(SAMPLES, "SLA01P01_OD.xlsx")).read_table()
    assert (rows, cols) == (96, 7) and values[6 * rows] == 0.1462
    for name in ("fluorescence_endpoint_example2.xlsx", "luciferase_assay_example.xlsx",
                 "multi-plate_example01.xlsx"):
        assert native.open(os.path.join(SAMPLES, name)).read_table()[0] > 0
