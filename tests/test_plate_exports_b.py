"""Tecan text exports opened through the native module: the settings-block shape and the
"Label:" shape, each read into the long plate table."""

import json
import math

import tarnwhistle._native as native

LABEL_SHAPE = (
    "Application: Tecan i-control , 2.0.10.0\r\n"
    "Device: infinite 200Pro,Serial number: 1234\r\n"
    "Date:,05.03.2024\r\n"
    "Time:,14:02:07\r\n"
    "\r\n"
    "Label: Label1\r\n"
    "Mode,Absorbance\r\n"
    "Measurement Wavelength,450,nm\r\n"
    "Number of Flashes,25\r\n"
    "Temperature: 25.3 \u00b0C\r\n"
    "<>,1,2,3\r\n"
    "A,0.1,0.2,0.3\r\n"
    "B,1,2,OVER\r\n"
)

BLOCK_SHAPE = (
    "Application: Tecan i-control\t\n"
    "Device: Spark\t\n"
    "List of actions in this measurement script:\n"
    "Mode\tAbsorbance\n"
    "Name\tLabel1\n"
    "Measurement wavelength\t600\tnm\n"
    "\n"
    "Mode\tFluorescence Top Reading\n"
    "Name\tGreen\n"
    "Excitation wavelength\t485\tnm\n"
    "Emission wavelength\t535\tnm\n"
    "Integration time\t20\t\u00b5s\n"
    "\n"
    "Label1\n"
    "<>\t1\t2\n"
    "A\t0.5\t0.6\n"
    "B\t0.7\t0.8\n"
    "\n"
    "Green\n"
    "Cycle Nr.\tTime [s]\tTemp. [\u00b0C]\tA1\tA2\n"
    "1\t0\t25\t10\t20\n"
    "2\t60\t25.1\t11\t21\n"
)


def columns(f, table=0):
    rows, cols, values = f.read_table(table)
    assert cols == 7
    return [values[c * rows:(c + 1) * rows].tolist() for c in range(cols)]


def test_label_shape():
    f = native.open_bytes(LABEL_SHAPE.encode("utf-8"), "icontrol.csv")
    assert f.format == "plate"
    well, row, col, read, wavelength, time_s, value = columns(f)
    assert row == [1, 1, 1, 2, 2, 2] and col == [1, 2, 3, 1, 2, 3]
    assert read == [1] * 6 and wavelength == [450.0] * 6
    assert all(math.isnan(t) for t in time_s)
    assert value[:5] == [0.1, 0.2, 0.3, 1, 2] and math.isnan(value[5])
    report = json.loads(f.check_json())
    assert report["checks_performed"][0].startswith("exporter recognised: `tecan-i-control`")


def test_block_shape():
    f = native.open_bytes(BLOCK_SHAPE.encode("utf-16"), "tecan.tsv")
    well, row, col, read, wavelength, time_s, value = columns(f)
    # The grid read (600 nm) and the kinetic fluorescence read (two cycles of A1 and A2).
    assert read == [1, 1, 1, 1, 2, 2, 2, 2]
    assert wavelength[:4] == [600.0] * 4
    assert value == [0.5, 0.6, 0.7, 0.8, 10, 20, 11, 21]
    assert all(math.isnan(t) for t in time_s[:4]) and time_s[4:] == [0, 0, 60, 60]
    assert (row[4:6], col[4:6]) == ([1, 1], [1, 2])
