"""BMG LABTECH and EnVision exports opened through the native module, as a user opens them."""

import json
import math
import os

import pytest

from oracle import require
import tarnwhistle._native as native

SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "samples", "plate")

BMG_KINETIC = (
    "User: Ann,Path: C:\\Program Files\\BMG\\CLARIOstar\\User\\Data,Test run no.: 3\r\n"
    "Test name: Growth,Date: 2024-03-05,Time: 09:00:00\r\n"
    "ID1: P-7\r\n"
    "Absorbance\r\n"
    "\r\n"
    "Well Row,Well Col,Content,Raw Data (600),,\r\n"
    ",,Time [min],0,15,30\r\n"
    "A,1,Blank B,0.10,0.11,0.12\r\n"
    "B,2,Sample X1,0.20,0.40,OVRFLW\r\n"
)

ENVISION = (
    "Plate information\r\n"
    "Plate,Repeat,Barcode,Chamber temperature at start,Label,MeasInfo\r\n"
    "1,1,=\"BC-9\",23.5,Alpha 1(1),De=Alpha Ex=Top Em=Top\r\n"
    "\r\n"
    "Results for Alpha 1(1)\r\n"
    ",01,02,03\r\n"
    "A,100,200,300\r\n"
    "B,400,500,600\r\n"
    "\r\n"
    "Basic assay information\r\n"
    "Assay Started: ,,8/22/2023 10:54:07 AM\r\n"
    "\r\n"
    "Instrument:\r\n"
    "Serial number,,1051017\r\n"
    "\r\n"
    "Exported with EnVision Workstation version 1.14\r\n"
)


def columns(f, table=0):
    rows, cols, values = f.read_table(table)
    assert cols == 7
    return [values[c * rows:(c + 1) * rows].tolist() for c in range(cols)]


def test_bmg_kinetic_table(tmp_path):
    path = tmp_path / "growth.csv"
    path.write_bytes(BMG_KINETIC.encode("cp1252"))
    f = native.open(str(path))
    well, row, col, read, wavelength, time_s, value = columns(f)
    # Values come ordered by time, then well.
    assert (row, col) == ([1, 2, 1, 2, 1, 2], [1, 2, 1, 2, 1, 2])
    assert time_s == [0, 0, 900, 900, 1800, 1800]
    assert wavelength == [600.0] * 6
    assert value[:5] == [0.10, 0.20, 0.11, 0.40, 0.12] and math.isnan(value[5])
    info = json.loads(f.info_json())
    extra = info["tables"][0]["extra"]
    assert extra["export"] == "bmg-mars" and extra["read_type"] == "kinetic"
    assert extra["plate"] == "P-7" and extra["instrument"]["model"] == "CLARIOstar"
    assert extra["layout"] == {"Content": {"A1": "Blank B", "B2": "Sample X1"}}
    assert extra["reads"][0]["mode"] == "absorbance"


def test_envision_grid(tmp_path):
    path = tmp_path / "envision.csv"
    path.write_bytes(ENVISION.encode("utf-8"))
    f = native.open(str(path))
    well, row, col, read, wavelength, time_s, value = columns(f)
    assert value == [100, 200, 300, 400, 500, 600]
    assert (row, col) == ([1, 1, 1, 2, 2, 2], [1, 2, 3, 1, 2, 3])
    extra = json.loads(f.info_json())["tables"][0]["extra"]
    assert extra["export"] == "envision" and extra["plate"] == "BC-9"
    assert extra["temperature_c"] == 23.5
    assert extra["reads"][0]["mode"] == "alpha" and extra["reads"][0]["mode_basis"] == "detector"
    assert extra["instrument"] == {"model": "EnVision", "serial_number": "1051017"}
    assert json.loads(f.check_json())["ok"] is True


def envision_blocks(*blocks, wells=96):
    """An EnVision export: one plate information block before each block of rows."""
    text = ""
    for plate, rows in enumerate(blocks, 1):
        text += f"Plate information\r\nPlate,Repeat,Barcode\r\n{plate},1,\r\n\r\n"
        text += "".join(",".join(row) + "\r\n" for row in rows)
    return (text + f"Plate type:\r\nNumber of the wells in the plate,,{wells}\r\n"
            "Exported with EnVision Workstation version 1.14\r\n")


def number_rows(count, width, pad_to=0):
    return [[str(r * width + c) for c in range(width)] + [""] * (pad_to - width)
            for r in range(count)]


@pytest.mark.parametrize("text, rows_per_table, finding", [
    # A first plate measured in part (4 rows of 8 of a 96-well plate), then a whole one.
    (envision_blocks(number_rows(4, 8, 12) + [[""] * 12] * 4, number_rows(8, 12)), [32, 96],
     ("info", "partial_plate")),
    # A 12 x 8 block is no 96-well matrix: none of it is read, and the check says so.
    (envision_blocks(number_rows(12, 8)), [0], ("warning", "values_not_placed")),
], ids=["partial-plate", "12x8-block"])
def test_envision_values_are_placed_or_reported(tmp_path, text, rows_per_table, finding):
    path = tmp_path / "envision.csv"
    path.write_bytes(text.encode("utf-8"))
    f = native.open(str(path))
    tables = json.loads(f.info_json())["tables"]
    assert [f.read_table(i)[0] for i in range(len(tables))] == rows_per_table
    findings = json.loads(f.check_json())["findings"]
    assert any((x["severity"], x["code"]) == finding for x in findings), findings


@pytest.mark.parametrize("name, table, rows, cells", [
    # (row, col) 1-based and the number the file holds there.
    ("bmg_mars_472_QC_384_FI.csv", 0, 68, {(1, 1): 23864, (1, 12): 231438, (16, 24): 23949}),
    ("bmg_pherastar_output.csv", 0, 96, {(1, 1): 1.691, (4, 6): 0.165, (8, 12): 0.884}),
    ("PE_Envision_absorbance_example01.csv", 0, 384, {(1, 1): 2.63, (1, 24): 2.727, (16, 24): 2.639}),
    ("PE_Envision_fluorescence_example01.csv", 0, 144, {(1, 1): 3912.12920565, (8, 7): 409.025761641}),
    # Grid rows A, E, I and M of the 384-well plate.
    ("PE_Envision_luminescence_example01.csv", 1, 192, {(1, 1): 40, (5, 1): 80, (13, 2): 0}),
])
def test_samples(name, table, rows, cells):
    require(os.path.isdir(SAMPLES), "the shared samples folder")
    f = native.open(os.path.join(SAMPLES, name))
    well, row, col, read, wavelength, time_s, value = columns(f, table)
    assert len(value) == rows
    first_read = [(r, c, v) for r, c, k, v in zip(row, col, read, value) if k == 1]
    found = {(r, c): v for r, c, v in first_read}
    for cell, number in cells.items():
        assert found[cell] == number, (name, cell)
