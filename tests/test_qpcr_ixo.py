"""LightCycler 480 experiment files (.ixo) written here: the object stream, the acquisition store
(base64 of a zlib-compressed object stream), sample information and the vendor analysis."""

import json
import math

import pytest

import tarnwhistle._native as native
from tarnwhistle import _errors
from ixo_files import analysis, ixo, quant_cycles, sample_info


def write(tmp_path, text, name="run.ixo"):
    p = tmp_path / name
    p.write_text(text)
    return str(p)


def test_experiment_readings_and_vendor_calls(tmp_path):
    melt = [(1, 0, [(0, [5.0, 6.0, 7.0, 8.0], 70.0)]), (1, 1, [(0, [4.0, 5.0, 6.0, 7.0], 71.5)])]
    text = ixo(quant_cycles() + melt,
               samples=[sample_info(0, "std A", 0, "qsStandard", 100, "GAPDH"), sample_info(1, "neg", 0, "qsNegative")],
               analyses=[analysis([(0, 2, 27.3), (1, 0, 35.1), (2, 3, 30.0)])])
    f = native.open(write(tmp_path, text))
    assert f.format == "roche-lightcycler-ixo"
    info = json.loads(f.info_json())
    amp = info["traces"][0]
    assert amp["name"].startswith("amplification") and amp["sample_count"] == 3
    channels, samples, values = f.read_trace(0, 0)
    assert values.reshape(channels, samples)[0].tolist() == [100.0, 101.0, 102.0]
    rows, cols, table = f.read_table(0)
    names = [c["name"] for c in info["tables"][0]["columns"]]
    grid = table.reshape(cols, rows)
    cq = grid[names.index("cq")]
    assert cq[0] == pytest.approx(27.3) and math.isnan(cq[1]) and math.isnan(cq[2])
    vendor = json.loads(f.vendor_json())
    assert vendor["trailer"] == "CHECKSUM 1234" and vendor["analyses"][0]["read"] is True
    assert vendor["export_scale"] == {"465-510": [1.0, 1.0, 1.0]}
    ex = info["experiment"]
    assert ex["instrument"]["model"] == "LightCycler 480 II"
    text_info = f.info_json()
    assert "1 positions have an analysis call other than 0 (negative) or 2 (positive)" in text_info
    assert "raw instrument units, no color compensation" in text_info
    report, _ = native.analyze_json(info["path"], "qpcr", "{}")
    assert json.loads(report)["records"]
    exported = json.loads(native.export_rdml_json(info["path"], str(tmp_path / "run.rdml")))
    assert exported["verified"] is True and exported["reactions"] == 4


def test_short_readings_are_padded_and_cycles_checked(tmp_path):
    # Two readings per acquisition on a 2 x 2 plate: positions 2 and 3 get NaN, never shorter series.
    f = native.open(write(tmp_path, ixo([(0, c, [(0, [1.0 + c, 2.0 + c], None)]) for c in range(3)], sample_count=2)))
    channels, samples, values = f.read_trace(0, 0)
    grid = values.reshape(channels, samples)
    assert grid[0].tolist() == [1.0, 2.0, 3.0] and all(math.isnan(v) for v in grid[3])
    gap = ixo([(0, c, [(0, [1.0] * 4, None)]) for c in (0, 1, 3)])
    text = native.open(write(tmp_path, gap, "gap.ixo")).info_json()
    assert "program Amplification: its cycles do not hold exactly one reading per channel" in text


@pytest.mark.parametrize("text, kind, message", [
    ("<objectstream signature='IXOS'></objectstream>", _errors.CorruptFileError, "no HTCExperiment root object"),
    ("<objectstream signature='X'></objectstream>", _errors.CorruptFileError, "not an IXOS object stream"),
    ('<objectstream signature="IXOS"><obj name="root" class="HTCExperiment"/></objectstream>',
     _errors.UnsupportedFeatureError, "a LightCycler 480 file without a run (a template or macro)"),
])
def test_refusals(tmp_path, text, kind, message):
    with pytest.raises(kind) as caught:
        native.open(write(tmp_path, '<?xml version="1.0"?>' + text.replace("<objectstream", '<objectstream ')))
    assert message in str(caught.value)


def test_plate_and_channel_refusals(tmp_path):
    with pytest.raises(_errors.CorruptFileError, match="a 0 \u00d7 2 plate"):
        native.open(write(tmp_path, ixo(quant_cycles(), rows=0)))
    bad = ixo([(0, 0, [(3, [1.0] * 4, None)])])
    with pytest.raises(_errors.CorruptFileError, match="an acquisition names a channel the detection format does not have"):
        native.open(write(tmp_path, bad, "b.ixo"))
