"""Bruker BES3T EPR pairs: the real samples against a numpy decode of the .DTA by the descriptor,
and pairs written here for complex, two-dimensional, axis-file and refused data sets."""

import glob
import json
import os

import numpy as np
import pytest

import tarnwhistle._native as native
from tarnwhistle import _errors

SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "samples", "epr")


def descriptor_values(path):
    values = {}
    for line in open(path, encoding="latin-1").read().splitlines():
        parts = line.split(None, 1)
        if len(parts) == 2 and parts[0][:1].isalpha():
            values.setdefault(parts[0], parts[1].strip().strip("'"))
    return values


def trace_values(f, trace=0, sweep=0):
    channels, samples, values = f.read_trace(trace, sweep)
    return values.reshape(channels, samples)


@pytest.mark.parametrize("descriptor", sorted(glob.glob(os.path.join(SAMPLES, "*.[dD][sS][cC]"))))
def test_real_pairs_equal_a_numpy_decode(descriptor):
    d = descriptor_values(descriptor)
    data = glob.glob(os.path.splitext(descriptor)[0] + ".[dD][tT][aA]")[0]
    order = ">" if d.get("BSEQ", "BIG") == "BIG" else "<"
    raw = np.fromfile(data, dtype=order + {"D": "f8", "F": "f4", "I": "i4", "S": "i2"}[d["IRFMT"]])
    n = int(d["XPTS"])
    f = native.open(data)  # the data file names the pair too
    assert f.format == "bruker-bes3t"
    got = trace_values(f)[0]
    assert np.array_equal(got, raw[:n])
    axis = json.loads(f.info_json())["traces"][0]["extra"]["axis"]
    first, width = float(d["XMIN"]), float(d["XWID"])
    assert axis["first"] == first and axis["size"] == n
    assert abs(axis["last"] - (first + width)) < 1e-9 * max(1.0, abs(first + width))
    assert json.loads(f.check_json())["ok"] is True


def write_pair(tmp_path, spl, data, name="run", desc_ext="DSC", data_ext="DTA", extra_files=()):
    lines = ["#DESC 1.2 * DESCRIPTOR INFORMATION", "DSRC EXP", "BSEQ BIG", *spl.get("desc", []),
             "#SPL 1.2 * STANDARD PARAMETER LAYER", *spl.get("spl", []), "#DSL 1.0", ".DVC acqStart, 1.0",
             *spl.get("dsl", []), "#MHL 1.0", "history one", "history two"]
    (tmp_path / f"{name}.{desc_ext}").write_text("\n".join(lines) + "\n", encoding="latin-1")
    (tmp_path / f"{name}.{data_ext}").write_bytes(data)
    for file_name, content in extra_files:
        (tmp_path / file_name).write_bytes(content)
    return str(tmp_path / f"{name}.{desc_ext}")


def test_complex_two_dimensional_and_axis_file(tmp_path):
    x, y = 4, 3
    values = np.arange(2 * x * y, dtype=">f8")
    path = write_pair(tmp_path, {"desc": ["IKKF CPLX", "IRFMT D", "IIFMT d", f"XPTS {x}", f"YPTS {y}", "XTYP IGD",
                                          "XFMT D", "XNAM Field", "XUNI G", "YTYP IDX", "YMIN 10", "YWID 4",
                                          "YNAM Temperature", "YUNI K", "EXPT PLS", "TITL 'echo decay'"]},
                      values.tobytes(), extra_files=[("run.XGF", np.array([1.0, 2.0, 4.0, 8.0], ">f8").tobytes())])
    f = native.open(path)
    info = json.loads(f.info_json())
    t = info["traces"][0]
    assert t["name"] == "echo decay" and t["sweep_count"] == 3
    assert [c["name"] for c in t["channels"]] == ["magnetic_field", "real", "imaginary"]
    assert t["extra"]["axis"]["irregular"] is True and t["extra"]["experiment"] == "pls"
    sweep1 = trace_values(f, 0, 1)
    assert sweep1[0].tolist() == [1.0, 2.0, 4.0, 8.0]
    assert sweep1[1].tolist() == values[8:16:2].tolist() and sweep1[2].tolist() == values[9:16:2].tolist()
    rows, cols, table = f.read_table(0)
    assert (rows, cols) == (3, 2)
    assert table.reshape(cols, rows)[1].tolist() == [10.0, 12.0, 14.0]
    entries = json.loads(f.entries_json())
    assert [e["kind"] for e in entries] == ["metadata", "block"]
    assert entries[1]["details"] == {"points": 12, "values_per_point": 2, "dtype": "float64"}
    experiment = info["experiment"]
    assert experiment["method"]["technique"]["id"] == "CHMO:0000330"


def test_harmonic_names_and_findings(tmp_path):
    values = np.arange(8, dtype="<i4")
    path = write_pair(tmp_path, {"desc": ["IKKF REAL,REAL", "IRFMT I,I", "XPTS 4", "XMIN 0", "XWID 0", "TITL cw"],
                                 "dsl": ["Enable1stHarm True", "Enable1stHarm90 True"]},
                      values.tobytes() + b"\0" * 8)
    text = open(path).read().replace("BSEQ BIG", "BSEQ LIT")
    open(path, "w").write(text)
    f = native.open(path)
    names = [t["name"] for t in json.loads(f.info_json())["traces"]]
    assert names == ["cw (harmonic 1)", "cw (harmonic 1, 90\u00b0)"]
    assert trace_values(f, 1)[0].tolist() == [1.0, 3.0, 5.0, 7.0]
    codes = [x["code"] for x in json.loads(f.check_json())["findings"]]
    assert codes == ["trailing_data", "zero_width_axis"]


@pytest.mark.parametrize("desc, data, kind, message", [
    (["IRFMT D", "XPTS 4", "XMIN 0", "XWID 1"], 24, _errors.CorruptFileError,
     "the .DTA file holds 24 bytes; 4 × 1 × 1 points of 1 × float64 need 32"),
    (["IRFMT A", "XPTS 4"], 32, _errors.UnsupportedFeatureError, "BES3T data stored as ASCII"),
    (["IKKF REAL,REAL", "IRFMT D", "XPTS 4"], 64, _errors.CorruptFileError,
     "IKKF lists 2 values per point but IRFMT 1"),
    (["IRFMT D", "XPTS 1024.0"], 32, _errors.CorruptFileError, "XPTS is `1024.0`, not a count"),
    (["IRFMT D", "XPTS 4", "XTYP NTUP"], 32, _errors.UnsupportedFeatureError, "X axis of type NTUP"),
    (["IRFMT D", "XPTS 4"], 32, _errors.CorruptFileError, "XTYP IDX without XMIN and XWID"),
])
def test_refusals(tmp_path, desc, data, kind, message):
    path = write_pair(tmp_path, {"desc": desc}, bytes(data))
    with pytest.raises(kind) as caught:
        native.open(path)
    assert message in str(caught.value)
