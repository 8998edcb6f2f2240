"""Bruker TopSpin experiments: the real samples against a numpy decode of their fid/ser and
processed files by their own parameter files, and experiment trees written here whose tiled
processed spectra are checked against numpy reshape/transpose."""

import json
import os
import re

import numpy as np
import pytest

import tarnwhistle._native as native

SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "samples", "nmr", "bruker")
EXPERIMENTS = ["dnplab_topspin_expno1", "dnplab_topspin_expno10_pseudo2d", "nmrpy_bruker2_expno1", "cyclosporin_cosy/1"]


def read_params(path):
    values = {}
    for line in open(path, encoding="latin-1").read().splitlines():
        m = re.match(r"##\$([^=]+)=\s*(.*)", line)
        if m and m.group(1).strip() not in values:
            values[m.group(1).strip()] = m.group(2).strip()
    return values


def number(text):
    return float(text) if re.search(r"[.eE]", text) else int(text)


def trace_values(f, trace, sweep=0, first=0, count=None):
    channels, samples, values = f.read_trace(trace, sweep, first, count) if count else f.read_trace(trace, sweep)
    return values.reshape(channels, samples)


@pytest.mark.parametrize("name", EXPERIMENTS)
def test_real_experiments_equal_a_numpy_decode(name):
    directory = os.path.join(SAMPLES, name)
    acqus = read_params(os.path.join(directory, "acqus"))
    f = native.open(directory)
    assert f.format == "bruker-nmr"
    info = json.loads(f.info_json())
    fid = info["traces"][0]
    data_file = "ser" if os.path.exists(os.path.join(directory, "ser")) else "fid"
    td = int(acqus["TD"])
    complex_ = acqus["AQ_mod"] in ("1", "3")
    assert fid["name"] == data_file
    assert fid["sample_count"] == (td // 2 if complex_ else td)
    assert fid["extra"]["spectral_width_hz"] == pytest.approx(number(acqus["SW_h"]))
    assert fid["extra"]["time_domain_size"] == td
    assert fid["extra"]["spectrometer_frequency_mhz"] == pytest.approx(number(acqus["SFO1"]))
    assert fid["sample_rate_hz"] == pytest.approx(number(acqus["SW_h"]) * (1 if complex_ else 2))
    dtype = (">" if acqus["BYTORDA"] == "1" else "<") + ("f8" if acqus.get("DTYPA") == "2" else "i4")
    raw = np.fromfile(os.path.join(directory, data_file), dtype=dtype)
    row_bytes = td * raw.itemsize
    stride = row_bytes if data_file == "fid" else -(-row_bytes // 1024) * 1024
    scale = 2.0 ** int(acqus["NC"])
    for sweep in sorted({0, fid["sweep_count"] - 1}):
        start = sweep * stride // raw.itemsize
        row = raw[start:start + td].astype(np.float64) * scale
        got = trace_values(f, 0, sweep)
        if complex_:
            assert np.array_equal(got[0], row[0::2][: td // 2]) and np.array_equal(got[1], row[1::2][: td // 2])
        else:
            assert np.array_equal(got[0], row)
    for trace in info["traces"][1:]:
        procno = trace["extra"]["procno"]
        pdir = os.path.join(directory, "pdata", str(procno))
        procs = read_params(os.path.join(pdir, "procs"))
        si = int(procs["SI"])
        assert trace["sample_count"] == si
        axis = trace["extra"]["axis"]
        assert axis["first"] == pytest.approx(number(procs["OFFSET"]))
        assert axis["step"] == pytest.approx(-number(procs["SW_p"]) / (number(procs["SF"]) * si))
        pdtype = (">" if procs["BYTORDP"] == "1" else "<") + ("f8" if procs.get("DTYPP") == "2" else "i4")
        pscale = 2.0 ** int(procs.get("NC_proc", "0"))
        first_file = trace["extra"]["files"][0]
        values = np.fromfile(os.path.join(pdir, first_file), dtype=pdtype).astype(np.float64) * pscale
        if first_file == "1r":
            assert np.array_equal(trace_values(f, trace["index"])[0], values)
    report = json.loads(f.check_json())
    assert all(finding["severity"] != "error" for finding in report["findings"]), report


def test_real_cosy_and_pseudo_2d_facts():
    cosy = json.loads(native.open(os.path.join(SAMPLES, "cyclosporin_cosy", "1", "pdata", "1")).info_json())
    assert cosy["format_version"] == "TOPSPIN 2.1.b.10"
    fid, spectrum = cosy["traces"]
    assert fid["sweep_count"] == 128 and fid["extra"]["group_delay_source"] == "GRPDLY"
    assert spectrum["extra"]["shape"] == [1024, 1024] and spectrum["sweep_count"] == 1024
    assert "sweep_axis" in spectrum["extra"]
    pseudo = json.loads(native.open(os.path.join(SAMPLES, "dnplab_topspin_expno10_pseudo2d", "ser")).info_json())
    assert [t["name"] for t in pseudo["traces"]] == ["ser"]
    assert pseudo["traces"][0]["extra"]["group_delay_source"] == "DSPFVS/DECIM table"
    one = json.loads(native.open(os.path.join(SAMPLES, "dnplab_topspin_expno1")).info_json())
    assert [t["name"] for t in one["traces"]] == ["fid", "pdata/1", "pdata/999"]
    assert [c["name"] for c in one["traces"][2]["channels"]] == ["real", "imag"]
    xwin = json.loads(native.open(os.path.join(SAMPLES, "nmrpy_bruker2_expno1", "acqus")).info_json())
    assert xwin["format_version"] == "XWIN-NMR 2.6"


def write_params(path, title="Parameter file, TopSpin 4.1.4", **values):
    lines = [f"##TITLE= {title}", "##JCAMPDX= 5.0"] + [f"##${k}= {v}" for k, v in values.items()] + ["##END="]
    path.write_text("\n".join(lines) + "\n")


def tile(array, xdim):
    """The file order of a processed spectrum: submatrices of xdim (direct dimension last in
    numpy order), each stored with the direct dimension fastest, submatrices in the same order."""
    shape = array.shape
    split = []
    for size, x in zip(shape, xdim):
        split += [size // x, x]
    blocks = array.reshape(split)
    n = len(shape)
    order = [2 * i for i in range(n)] + [2 * i + 1 for i in range(n)]
    return blocks.transpose(order).reshape(-1)


@pytest.mark.parametrize("shape, xdim, dtype", [
    ((16, 32), (4, 8), "<i4"),
    ((8, 64), (8, 16), ">f8"),
    ((4, 6, 8), (2, 3, 4), "<i4"),
    ((2, 4, 8), (1, 4, 2), ">i4"),
])
def test_tiled_processed_spectra_untile_like_numpy(tmp_path, shape, xdim, dtype):
    exp = tmp_path / "7"
    (exp / "pdata" / "1").mkdir(parents=True)
    write_params(exp / "acqus", TD=8, AQ_mod=3, SW_h=1000)
    (exp / "fid").write_bytes(np.arange(8, dtype="<i4").tobytes())
    rng = np.random.default_rng(len(shape))
    values = rng.integers(-2**31, 2**31 - 1, size=shape).astype(dtype)
    dims = len(shape)
    names = ["procs", "proc2s", "proc3s"]
    for d in range(dims):
        extra = {"DTYPP": 2 if dtype.endswith("f8") else 0, "BYTORDP": 1 if dtype.startswith(">") else 0} if d == 0 else {}
        write_params(exp / "pdata" / "1" / names[d], SI=shape[dims - 1 - d], XDIM=xdim[dims - 1 - d],
                     OFFSET=10, SW_p=5000, SF=500, NC_proc=0, **extra)
    component = {2: "2rr", 3: "3rrr"}[dims]
    (exp / "pdata" / "1" / component).write_bytes(tile(values, xdim).tobytes())
    f = native.open(str(exp))
    info = json.loads(f.info_json())
    spectrum = info["traces"][1]
    assert spectrum["extra"]["shape"] == list(shape) and spectrum["extra"]["submatrix"] == list(xdim)
    rows = values.reshape(-1, shape[-1]).astype(np.float64)
    assert spectrum["sweep_count"] == rows.shape[0]
    for sweep in range(rows.shape[0]):
        assert np.array_equal(trace_values(f, 1, sweep)[0], rows[sweep]), sweep
    part = trace_values(f, 1, rows.shape[0] - 1, 1, shape[-1] - 2)[0]
    assert np.array_equal(part, rows[-1][1:-1])
    assert json.loads(f.check_json())["ok"] is True


def test_ser_byte_orders_and_types(tmp_path):
    for big, float64 in [(False, False), (True, False), (False, True), (True, True)]:
        exp = tmp_path / f"{int(big)}{int(float64)}"
        exp.mkdir()
        dtype = (">" if big else "<") + ("f8" if float64 else "i4")
        write_params(exp / "acqus", TD=6, AQ_mod=0, DTYPA=2 if float64 else 0, BYTORDA=1 if big else 0, NC=1, SW_h=50)
        write_params(exp / "acqu2s", TD=3)
        rows = np.arange(18).reshape(3, 6).astype(dtype)
        stride = 1024 // rows.itemsize
        padded = np.zeros((3, stride), dtype=dtype)
        padded[:, :6] = rows
        (exp / "ser").write_bytes(padded.reshape(-1)[: 2 * stride + 6].tobytes())
        f = native.open(str(exp / "acqus"))
        info = json.loads(f.info_json())["traces"][0]
        assert info["sample_rate_hz"] == 100 and info["sweep_count"] == 3
        for sweep in range(3):
            assert np.array_equal(trace_values(f, 0, sweep)[0], rows[sweep].astype(np.float64) * 2)


def test_listing_stays_inside_the_experiment(tmp_path):
    outside = tmp_path / "outside"
    outside.mkdir()
    (outside / "secret").write_bytes(b"x" * 100)
    exp = tmp_path / "3"
    (exp / "pdata" / "1").mkdir(parents=True)
    write_params(exp / "acqus", TD=8, AQ_mod=0)
    (exp / "fid").write_bytes(bytes(32))
    (exp / "escape").symlink_to(outside, target_is_directory=True)
    (exp / "pdata" / "1" / "loop").symlink_to(exp, target_is_directory=True)
    (exp / "acqus_link").symlink_to(exp / "acqus")
    f = native.open(str(exp))
    entries = json.loads(f.entries_json())
    names = [e["name"] for e in (entries["entries"] if isinstance(entries, dict) else entries)]
    assert "fid" in names and "acqus_link" in names
    assert not any("secret" in n for n in names)
    assert sum(n.endswith("fid") for n in names) == 1  # the loop back to the experiment is not walked again
