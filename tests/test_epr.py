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


# --- ESP / WinEPR pairs ----------------------------------------------------------------------

import shutil
import subprocess

XYCONV = shutil.which("xyconv")
if XYCONV is None and os.environ.get("CI") == "true":
    raise RuntimeError("xyconv (libxy-bin) is required under CI")


def par_values(path):
    values = {}
    for line in open(path, encoding="latin-1").read().splitlines():
        parts = line.split(None, 1)
        if len(parts) == 2 and parts[0][:1].isalpha():
            values[parts[0]] = parts[1].strip().strip("'")
    return values


@pytest.mark.parametrize("par", sorted(glob.glob(os.path.join(SAMPLES, "*.par"))))
def test_real_winepr_pairs_equal_a_numpy_decode(par):
    p = par_values(par)
    spc = par[:-3] + "spc"
    f = native.open(spc)
    assert f.format == "bruker-esp"
    info = json.loads(f.info_json())
    t = info["traces"][0]
    raw = np.fromfile(spc, dtype="<f4").astype(np.float64)  # WinEPR: little-endian float32
    n = t["sample_count"]
    for sweep in range(t["sweep_count"]):
        assert np.array_equal(trace_values(f, 0, sweep)[0], raw[sweep * n:(sweep + 1) * n])
    axis = t["extra"]["axis"]
    if "XXLB" in p and "XXWI" in p and "XYLB" in p and "XYWI" in p:
        start, width = float(p["XXLB"]), float(p["XXWI"])
    elif "GST" in p and "GSI" in p:
        start, width = float(p["GST"]), float(p["GSI"])
    else:
        start, width = float(p["HCF"]) - float(p["HSW"]) / 2, float(p["HSW"])
    assert axis["first"] == start and axis["step"] == pytest.approx(width / (n - 1))
    assert info["format_version"] == "WinEPR"


def write_esp(tmp_path, lines, values, name="esp"):
    (tmp_path / f"{name}.par").write_text("\n".join(lines) + "\n")
    (tmp_path / f"{name}.spc").write_bytes(np.asarray(values, ">i4").tobytes())
    return str(tmp_path / f"{name}.spc")


@pytest.mark.skipif(XYCONV is None, reason="xyconv is not installed")
def test_esp_pair_agrees_with_xyconv(tmp_path):
    values = np.arange(-500, 524, dtype=">i4") * 3
    path = write_esp(tmp_path, ["JSS 0", "ANZ 1024", "HCF 3400", "HSW 100", "JEX field-sweep", "JON someone",
                                "JDA 03/15/2019", "JTM 14:05:09", "MF 9.4"], values)
    out = tmp_path / "xy.txt"
    subprocess.run([XYCONV, "-t", "bruker_spc", path, str(out)], check=True, capture_output=True)
    peer = np.loadtxt(out, comments="#")[:, 1]
    f = native.open(path)
    got = trace_values(f)[0]
    assert np.array_equal(got, peer)
    info = json.loads(f.info_json())
    assert info["format_version"] == "ESP"
    axis = info["traces"][0]["extra"]["axis"]
    assert axis["first"] == 3350.0 and axis["step"] == pytest.approx(100 / 1023)
    assert info["experiment"]["acquisition"]["started_at"] == "2019-03-15T14:05:09"


@pytest.mark.parametrize("lines, size, message", [
    (["JSS 4096.5", "ANZ 4", "HCF 1"], 16, "JSS is 4096.5, not a flag word"),
    (["JSS 0", "RES 0", "HCF 1"], 16, "RES is 0, not a point count"),
    (["JSS 4096", "SSX 512", "SSY 20", "ANZ 10000"], 16, "2D data: SSX × SSY (512 × 20) is not ANZ (10000)"),
    (["JSS 0", "HCF 3400", "HSW 100"], 4092, "the .spc file holds 4092 bytes; 1024 × 1 points (the default of 1024 points) need 4096"),
    (["12 a", "34 b", "JSS 0"], 16, "unrecognized file format"),  # not a parameter file: not detected
])
def test_esp_refusals(tmp_path, lines, size, message):
    (tmp_path / "x.par").write_text("\n".join(lines) + "\n")
    (tmp_path / "x.spc").write_bytes(bytes(size))
    with pytest.raises(_errors.TarnwhistleError) as caught:
        native.open(str(tmp_path / "x.spc"))
    assert message in str(caught.value)


def test_esp_complex_and_findings(tmp_path):
    values = np.arange(8)
    path = write_esp(tmp_path, ["JSS 16", "ANZ 8", "JEX field-sweep", "RRG 20"], list(values) + [0])
    f = native.open(path)
    info = json.loads(f.info_json())
    t = info["traces"][0]
    assert [c["name"] for c in t["channels"]] == ["real", "imaginary"] and t["sample_count"] == 4
    assert trace_values(f)[1].tolist() == [1.0, 3.0, 5.0, 7.0]
    assert [x["code"] for x in json.loads(f.check_json())["findings"]] == ["trailing_data", "no_axis"]
    assert info["experiment"]["method"]["technique"]["id"] == "CHMO:0000328"


def test_oversized_files_are_refused_before_reading(tmp_path):
    # Sparse files: a size check after reading would allocate and read gigabytes.
    path = write_pair(tmp_path, {"desc": ["IKKF REAL", "IRFMT D", "XPTS 4"]}, b"")
    with open(tmp_path / "run.DTA", "wb") as f:
        f.truncate(2 << 30)
    with pytest.raises(_errors.UnsupportedFeatureError, match="a 2048 MiB .DTA file"):
        native.open(path)
    with open(path, "ab") as f:
        f.truncate(17 << 20)
    with pytest.raises(_errors.CorruptFileError, match="descriptor larger than 16 MiB"):
        native.open(path)
