"""to_arrow hands tables, traces and spectra over through the Arrow C interfaces, with the file's
description in the schema metadata. Where pyarrow is not installed a strict stand-in reads the
structures (tests/arrow_standin), so every check below also runs here."""

import json
import math
import os
import subprocess
import sys

import numpy as np
import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
SHARED = os.path.join(HERE, "..", "..", "shared", "samples")

try:
    import pyarrow  # noqa: F401
except ImportError:
    sys.path.insert(0, os.path.join(HERE, "arrow_standin"))
    import pyarrow  # noqa: F401

import tarnwhistle._native as native
from tarnwhistle import _errors

FCS = os.path.join(SHARED, "fcs", "G11.fcs")
MZML = os.path.join(SHARED, "ms", "example.mzML")


def meta(d, key):
    return (d or {}).get(key.encode(), b"").decode() or None


def rdml(tmp_path):
    adp = "".join(f"<adp><cyc>{c}</cyc><fluor>{100 + c}</fluor></adp>" for c in range(1, 6))
    text = ('<?xml version="1.0"?><rdml xmlns="http://www.rdml.org" version="1.2">'
            '<sample id="S"><type>unkn</type></sample><target id="T"><dyeId id="SYBR"/></target>'
            '<experiment id="E"><run id="R"><pcrFormat>96-well</pcrFormat>'
            f'<react id="1"><sample id="S"/><data><tar id="T"/><cq>2.5</cq>{adp}</data></react>'
            "</run></experiment></rdml>")
    p = tmp_path / "run.rdml"
    p.write_text(text)
    return str(p)


def test_table_equals_read_table_with_the_file_description():
    f = native.open(FCS)
    rows, cols, values = f.read_table(0)
    t = f.to_arrow(table=0)
    assert t.num_rows == rows and len(t.schema) == cols
    want = values.reshape(cols, rows)
    for i in range(cols):
        got = np.asarray(t.column(i).to_pylist(), dtype=np.float64)
        assert np.array_equal(got, want[i], equal_nan=True)
    info = json.loads(f.info_json())
    table = info["tables"][0]
    for field, column in zip(t.schema.names, table["columns"]):
        m = t.schema.field(field).metadata
        assert meta(m, "tarnwhistle.dtype") == column["dtype"]
    md = t.schema.metadata
    assert meta(md, "tarnwhistle.kind") == "table"
    assert meta(md, "tarnwhistle.source_format") == "fcs"
    assert meta(md, "tarnwhistle.source_file") == "G11.fcs"
    described = json.loads(meta(md, "tarnwhistle.info"))
    info["path"] = "G11.fcs"
    assert described == info
    obj = json.loads(meta(md, "tarnwhistle.object"))
    assert (obj["index"], obj["first_row"], obj["rows_written"]) == (0, 0, rows)
    provenance = f.provenance_json()
    if provenance != "{}":
        assert meta(md, "tarnwhistle.provenance") == provenance


def test_row_ranges_and_limits():
    f = native.open(FCS)
    rows, cols, values = f.read_table(0)
    part = f.to_arrow(table=0, first_row=3, last_row=9)
    assert part.num_rows == 7
    assert json.loads(meta(part.schema.metadata, "tarnwhistle.object"))["first_row"] == 3
    assert np.array_equal(np.asarray(part.column(0).to_pylist(), dtype=np.float64),
                          values.reshape(cols, rows)[0][3:10], equal_nan=True)
    assert f.to_arrow(table=0, first_row=5, last_row=2).num_rows == 0
    assert f.to_arrow(table=0, last_row=2**64 - 1).num_rows == rows
    cases = [
        (dict(table=0, max_rows=rows - 1),
         f"the selection has {rows} rows, more than the limit of {rows - 1}; narrow it with rows or sweep"),
        (dict(table=0, first_row=rows), f"--rows starts at {rows} but table 0 has {rows} rows"),
        (dict(table=7), "--table 7 out of range (file has 1 tables)"),
        (dict(table=0, sweep=1), "--sweep applies to traces; a table is selected with --table and --rows"),
        (dict(table=0, trace=0), "give at most one of table, trace and spectra"),
        (dict(trace=0), "this file has no traces; it holds tables (use --table N)"),
        (dict(spectra=True), "this file holds no mass spectra; export a table (--table N) or a trace (--trace N)"),
        (dict(table=0, per_scan=True), "per_scan=True needs spectra=True"),
    ]
    for kwargs, message in cases:
        with pytest.raises(_errors.UsageError) as caught:
            f.to_arrow(**kwargs)
        assert message in str(caught.value), kwargs


def test_spectra_points_and_scans_agree_with_read_spectrum():
    f = native.open(MZML)
    scans = json.loads(f.info_json())["spectra"][0]["scan_count"]
    points = f.to_arrow(spectra=True)
    assert points.column_names == ["scan", "rt_s", "ms_level", "precursor_mz", "mz", "intensity"]
    assert [str(points.schema.field(n).type) for n in points.column_names] == [
        "uint64", "double", "uint32", "double", "double", "float"]
    per_scan = f.to_arrow(spectra=True, per_scan=True)
    assert per_scan.num_rows == scans and len(per_scan.schema) == 22
    assert meta(per_scan.schema.metadata, "tarnwhistle.kind") == "scans"
    assert meta(points.schema.metadata, "tarnwhistle.kind") == "spectra"
    assert meta(per_scan.schema.field("inverse_reduced_mobility").metadata, "unit") == "V\u00b7s/cm\u00b2"
    mz = points.column("mz").to_pylist()
    at = 0
    for i in range(scans):
        _, spectrum_mz, spectrum_i = f.read_spectrum(0, i)
        n = len(spectrum_mz)
        assert mz[at:at + n] == list(spectrum_mz)
        assert points.column("intensity").to_pylist()[at:at + n] == [float(v) for v in spectrum_i]
        assert per_scan.column("point_count").to_pylist()[i] == n
        at += n
    assert at == points.num_rows
    obj = json.loads(meta(points.schema.metadata, "tarnwhistle.object"))
    assert obj["view"] == "primary" and obj["scan_count"] == scans
    with pytest.raises(_errors.UsageError, match="--run 3 out of range"):
        f.to_arrow(spectra=True, run=3)
    with pytest.raises(_errors.UsageError, match="do not apply to spectra"):
        f.to_arrow(spectra=True, first_row=1)
    with pytest.raises(_errors.UsageError, match="more than 5 points"):
        f.to_arrow(spectra=True, max_rows=5)


def test_trace_columns_and_abscissa(tmp_path):
    f = native.open(rdml(tmp_path))
    info = json.loads(f.info_json())
    trace = info["traces"][0]
    t = f.to_arrow(trace=trace["index"])
    names = t.column_names
    assert names[0] == "sweep" and len(names) == 2 + len(trace["channels"])
    channels, samples, values = f.read_trace(trace["index"], 0)
    assert t.num_rows == samples * max(trace["sweep_count"], 1) or trace["sweep_count"] == 0
    if trace["sweep_count"]:
        got = np.asarray(t.column(2).to_pylist()[:samples], dtype=np.float64)
        assert np.array_equal(got, values[:samples], equal_nan=True)
        assert t.schema.field(1).nullable is False
        assert meta(t.schema.field(2).metadata, "tarnwhistle.scaling") is not None


def test_image_files_are_refused_with_the_way_out(tmp_path):
    from PIL import Image
    p = tmp_path / "x.tif"
    Image.new("L", (4, 4)).save(p)
    with pytest.raises(_errors.UnsupportedFeatureError) as caught:
        native.open(str(p)).to_arrow()
    assert "Parquet/Arrow export of a" in str(caught.value)
    assert "ome-zarr" in caught.value.hint


def test_without_pyarrow_the_import_error_reaches_the_caller():
    code = ("import sys; sys.modules['pyarrow'] = None\n"
            "import tarnwhistle._native as n\n"
            f"f = n.open({FCS!r})\n"
            "try:\n    f.to_arrow(table=0)\nexcept ImportError as e:\n    print('ImportError')\n")
    env = dict(os.environ)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env)
    assert out.stdout.strip() == "ImportError", out.stderr
