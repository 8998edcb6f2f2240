"""Rotor-Gene run files (.rex) written here: samples in tubes, groups, the profile and raw
channels become a qPCR document; the analysis and the RDML export reach them."""

import json
import math

import numpy as np
import pytest

import tarnwhistle._native as native
from tarnwhistle import _errors


def sample(tube, name=None, type_=None, conc=None, id_=None):
    parts = [f"<TubePosition>{tube}</TubePosition>"]
    if id_ is not None:
        parts.append(f"<ID>{id_}</ID>")
    if name is not None:
        parts.append(f"<Name>{name}</Name>")
    if type_ is not None:
        parts.append(f"<Type>{type_}</Type>")
    if conc is not None:
        parts.append(f"<GivenConc>{conc}</GivenConc>")
    return "<Sample>" + "".join(parts) + "</Sample>"


def channel(name, readings, start=None, step=None):
    extra = (f"<StartX>{start}</StartX>" if start is not None else "") + (
        f"<StepX>{step}</StepX>" if step is not None else "")
    return (f"<RawChannel><Name>{name}</Name>{extra}" +
            "".join(f"<Reading>{' '.join(str(v) for v in r)}</Reading>" for r in readings) + "</RawChannel>")


def rex(body, header="REX 6.1"):
    return f'<?xml version="1.0"?><Experiment><RexHeader>{header}</RexHeader>{body}</Experiment>'


def curve(scale, n=40):
    c = np.arange(1, n + 1, dtype=float)
    return list(np.round(100 + scale * 1000 / (1 + np.exp(-(c - 20) / 1.5)), 3))


def write(tmp_path, text, name="run.rex"):
    p = tmp_path / name
    p.write_text(text)
    return str(p)


def test_run_file_becomes_a_qpcr_document(tmp_path):
    body = (
        "<Operator>ann</Operator><RunId>run 7</RunId><StartTime>2024-01-02 10:00</StartTime>"
        "<ReactionVolume>20</ReactionVolume>"
        "<Samples><Page>" + sample(1, "std1", "1", 100, "a") + sample(2, "unk", " 3 ", 0, "b") +
        sample(3, "std1", "5", 5, "c") + "</Page>" + sample(9, "outside a page") +
        "<Groups><Group><Name>GAPDH</Name><Tube>a</Tube><Tube>b</Tube></Group>"
        "<Group><Name>Actin</Name><Tube>b</Tube></Group></Groups></Samples>"
        "<Record><Field><Name>Rotor Type</Name><Value>36-Well Rotor</Value></Field></Record>"
        "<Profile><HoldCycle><Temperature>95</Temperature><HoldFor>600</HoldFor></HoldCycle>"
        "<Cycle><RepeatCount>40</RepeatCount><NormalCyclePoint><Temperature>95</Temperature>"
        "<RemainFor>10</RemainFor></NormalCyclePoint><NormalCyclePoint><Temperature>60</Temperature>"
        "<RemainFor>15</RemainFor><AcquireTo>Cycling A</AcquireTo></NormalCyclePoint></Cycle>"
        "<MeltCycle><StartTemp>72</StartTemp><EndTemp>95</EndTemp><HoldFor>5</HoldFor></MeltCycle></Profile>"
        "<RawChannels>" + channel("Cycling A.Green", [curve(1), curve(2), curve(0.5)]) +
        channel("Melt A.Green", [[9, 8, 7], [6, 5, 4]], start=72, step=0.5) +
        channel("GO A.Green", [[1]]) + channel("Melt B.Yellow", [[1, 2]]) + "</RawChannels>")
    f = native.open(write(tmp_path, rex(body)))
    assert f.format == "rotor-gene-rex"
    info = json.loads(f.info_json())
    assert info["format_version"] == "REX 6.1"
    assert info["experiment"]["acquisition"]["operator"] == "ann"
    vendor = json.loads(f.vendor_json())
    assert [c["name"] for c in vendor["raw_channels"]] == ["Cycling A.Green", "Melt A.Green", "GO A.Green",
                                                          "Melt B.Yellow"]
    assert vendor["record"] == [{"name": "Rotor Type", "value": "36-Well Rotor", "group": None}]
    amp, melt = info["traces"][0], info["traces"][1]
    # One channel per tube, named by tube and target (tube 2's sample is in both groups: the last wins).
    assert amp["name"] == "amplification Green" and [c["name"] for c in amp["channels"]] == [
        "1 GAPDH", "2 Actin", "3"]
    channels, samples, values = f.read_trace(0, 0)
    assert samples == 40 and np.allclose(values.reshape(channels, samples)[1], curve(2))
    assert melt["name"] == "melt Green" and melt["extra"]["axis"]["first"] == 72.0
    channels, samples, values = f.read_trace(1, 0)
    assert values.reshape(channels, samples).tolist() == [[9.0, 8.0, 7.0], [6.0, 5.0, 4.0]]
    text = f.info_json()
    assert "Rotor-Gene run files keep raw readings only" in text
    # The analysis computes Cq from the raw readings; the file holds none.
    report, _ = native.analyze_json(f.path if hasattr(f, "path") else info["path"], "qpcr",
                                    json.dumps({"compute_cq": True}))
    report = json.loads(report)
    assert report["records"] and all(r.get("cq") is None for r in report["records"])
    assert any(r.get("computed_cq") for r in report["records"])
    out = tmp_path / "run.rdml"
    exported = json.loads(native.export_rdml_json(info["path"], str(out)))
    # Tube 3's sample is in no group: RDML data must name a target, so the export says what it left.
    assert exported["data_elements"] == 2 and exported["notes"] == [
        "1 well data entries without a target, or repeating a target of their well, were left out "
        "(RDML data names one target each)"]
    back = json.loads(native.open(str(out)).info_json())
    assert back["format"]["id"] == "rdml" and back["tables"][1]["row_count"] == 80


def test_tubes_values_and_refusals(tmp_path):
    # A stray tube number far past the rotor costs one reaction, not a loop up to it.
    body = ("<Samples><Page>" + sample(4_000_000_000, "far") + sample("abc", "skipped") + sample(12.9, "twelve") +
            "</Page></Samples><RawChannels>" + channel("CYCLING A.Green ", [["1.5", "2,5", "inf", "4"]], 5, 2) +
            "</RawChannels>")
    f = native.open(write(tmp_path, rex(body)))
    info = json.loads(f.info_json())
    rows, cols, values = f.read_table(1)  # the amplification table: one row per tube and cycle
    names = [c["name"] for c in info["tables"][1]["columns"]]
    grid = values.reshape(cols, rows)
    assert grid[names.index("cycle")].tolist() == [5.0, 7.0, 9.0, 11.0]
    v = grid[names.index("fluorescence")]
    assert v[0] == 1.5 and math.isnan(v[1]) and math.isnan(v[2]) and v[3] == 4.0
    rows, cols, table = f.read_table(0)
    assert rows == 3  # tube 1 (readings), tube 12 and the far tube (named samples)
    for text, message in [("<Run><RexHeader/></Run>", "not a Rotor-Gene run file"),
                          ("<Experiment><RexHeader>", ".rex document: XML does not parse")]:
        with pytest.raises(_errors.CorruptFileError, match=message):
            native.open(write(tmp_path, text, "bad.rex"))
